#include "engine/ResultModel.h"

#include <cstring>

#include "digest/Sha1Context.h"
#include "platform/LocalTime.h"

std::unique_ptr<CFileRecord> NewFileRecord(const std::string& fullPath, mollwick::FileInfo info,
                                           std::size_t rootLength) {
    auto record = std::make_unique<CFileRecord>();
    // Files of one folder come one after another: they share its text.
    thread_local mollwick::FolderText lastFolder;
    const std::string_view folder(fullPath.data(), fullPath.size() - info.name.size());
    if (!lastFolder.SameText(folder, rootLength)) {
        lastFolder = mollwick::FolderText(std::string(folder), rootLength);
    }
    record->strFolder = lastFolder;
    record->strName = std::move(info.name);
    record->strModified = mollwick::FormatLocalTime(info.modified);
    record->nSize = static_cast<std::uint32_t>(info.size);
    record->bSelected = false;
    record->nFullSize = info.size;
    record->nModifiedNs = CFileRecord::ToNs(info.modified);
    record->nChangedNs = CFileRecord::ToNs(info.changed);
    record->device = info.device;
    record->inode = info.inode;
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

std::string mollwick::DigestKey::Text() const {
    char text[CSha1Context::kHexTextSize];
    FormatDigestText(bytes.data(), text);
    return std::string(text, 40);
}

mollwick::DigestKey mollwick::DigestKey::FromBytes(const std::uint8_t* digest) {
    mollwick::DigestKey key;
    std::memcpy(key.bytes.data(), digest, key.bytes.size());
    return key;
}

mollwick::DigestKey mollwick::DigestKey::FromText(std::string_view text) {
    mollwick::DigestKey key;
    if (text.size() != 40) {
        return key;
    }
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    for (std::size_t i = 0; i < key.bytes.size(); ++i) {
        const int high = nibble(text[2 * i]);
        const int low = nibble(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return mollwick::DigestKey{};
        }
        key.bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return key;
}
