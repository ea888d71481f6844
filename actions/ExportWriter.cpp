/*
 * Builds the export text of every duplicate group: one Latin-1, CR LF line per file, with a blank
 * line after each group. It writes the text through ReplaceFileContent and chooses the folder the
 * file goes to.
 */
#include "actions/ExportWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileOperations.h"
#include "platform/Text.h"

// Names, folders and dates go through ToLatin1. The size is written as a decimal number of bytes.
std::string& WriteRecordLine(std::string& out, const CFileRecord& record) {
    out += "File name: ";
    out += mollwick::ToLatin1(record.strName);
    out += " path: ";
    out += mollwick::ToLatin1(record.strFolder.str());
    out += " Last modif: ";
    out += mollwick::ToLatin1(record.strModified);
    out += " size (bytes): ";
    out += std::to_string(record.nSize);
    out += "\r\n";
    return out;
}

std::string FormatExport(const CResultMap& results) {
    std::string out;
    mollwick::ForEachDuplicateGroup(
        results, [&out](const mollwick::Digest&, const CDuplicateGroup& group) {
            group.ForEachFile([&out](const CFileRecord& record) { WriteRecordLine(out, record); });
            out += "\r\n";
        });
    return out;
}

ExportOutcome WriteExportFile(const std::string& path, const CResultMap& results) {
    // Written under a temporary name and renamed into place: a failed export
    // leaves an older one whole.
    const int error = mollwick::ReplaceFileContent(path, FormatExport(results));
    // Success means ReplaceFileContent returned 0; any other value is kept as the error.
    return ExportOutcome{error == 0, error};
}

bool IsWritableFolder(const std::string& folder) {
    // stat must succeed and show a directory. X_OK is asked for as well, because a file cannot be
    // created in a folder that cannot be entered.
    struct stat st {};
    // The effective ids decide, as they do when the file is created.
    return !folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string ChooseExportPath(const std::string& programFolder, const std::string& fallbackFolder,
                             bool (*isWritable)(const std::string&)) {
    const std::string& folder = isWritable(programFolder) ? programFolder : fallbackFolder;
    // An empty folder gives the bare name, relative to the working directory. A folder "/opt/app"
    // gives "/opt/app/exportSearch.log".
    if (folder.empty() || folder.back() == '/') {
        return folder + "exportSearch.log";
    }
    return folder + "/exportSearch.log";
}
