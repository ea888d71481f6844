/*
 * Builds the record of each found file and frees whole result maps; a per-thread cache lets
 * consecutive records of one folder share its text.
 */
#include "engine/ResultModel.h"

#include <cstring>

#include "digest/Sha1Context.h"
#include "platform/LocalTime.h"

std::unique_ptr<CFileRecord> NewFileRecord(const std::string& fullPath, mollwick::FileInfo info,
                                           std::size_t rootLength) {
    auto record = std::make_unique<CFileRecord>();
    // Files of one folder come one after another: they share its text.
    thread_local mollwick::FolderText lastFolder;
    // The folder is the path less the name: "/a/b/c.txt" with name "c.txt" gives "/a/b/".
    const std::string_view folder(fullPath.data(), fullPath.size() - info.name.size());
    // Only a different folder or source length makes a new copy; each thread keeps its own last
    // folder, so threads never share it.
    if (!lastFolder.SameText(folder, rootLength)) {
        lastFolder = mollwick::FolderText(std::string(folder), rootLength);
    }
    record->strFolder = lastFolder;
    record->strName = std::move(info.name);
    record->strModified = mollwick::FormatLocalTime(info.modified);
    record->nSize = static_cast<std::uint32_t>(info.size);
    record->bSelected = false;
    record->identity = mollwick::FileIdentity{info.device, info.inode, info.size,
                                              mollwick::FileIdentity::ToNs(info.modified),
                                              mollwick::FileIdentity::ToNs(info.changed)};
    record->bOtherNames = info.hasOtherNames;
    return record;
}

void ClearResults(CResultMap& results) {
    results.clear();
}

const std::string& mollwick::FolderText::Empty() {
    static const std::string empty;
    return empty;
}
