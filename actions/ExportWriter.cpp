#include "actions/ExportWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileOperations.h"

namespace {

// Length of the valid UTF-8 sequence at text[i] and its code point; 0 when the
// byte there does not start one.
std::size_t DecodeUtf8(const std::string& text, std::size_t i, char32_t& codePoint) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3Fu);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

std::string ToLatin1(const std::string& text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t codePoint = 0;
        const std::size_t length = DecodeUtf8(text, i, codePoint);
        if (length == 0) {
            bytes.push_back('?');
            ++i;
            continue;
        }
        bytes.push_back(codePoint <= 0xFF ? static_cast<char>(codePoint) : '?');
        i += length;
    }
    return bytes;
}

std::string& WriteRecordLine(std::string& out, const CFileRecord& record) {
    out += "File name: ";
    out += ToLatin1(record.strName);
    out += " path: ";
    out += ToLatin1(record.strFolder);
    out += " Last modif: ";
    out += ToLatin1(record.strModified);
    out += " size (bytes): ";
    out += std::to_string(record.nSize);
    out += "\r\n";
    return out;
}

std::string FormatExport(const CResultMap& results) {
    std::string out;
    for (const auto& [key, group] : results) {
        if (group->others.empty()) {
            continue;
        }
        WriteRecordLine(out, *group->pFirst);
        for (const auto& other : group->others) {
            WriteRecordLine(out, *other);
        }
        out += "\r\n";
    }
    return out;
}

ExportOutcome WriteExportFile(const std::string& path, const CResultMap& results) {
    // Written under a temporary name and renamed into place: a failed export
    // leaves an older one whole.
    const int error = mollwick::ReplaceFileContent(path, FormatExport(results));
    return ExportOutcome{error == 0, error};
}

bool IsWritableFolder(const std::string& folder) {
    struct stat st {};
    // The effective ids decide, as they do when the file is created.
    return !folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string ChooseExportPath(const std::string& programFolder, const std::string& fallbackFolder,
                             bool (*isWritable)(const std::string&)) {
    const std::string& folder = isWritable(programFolder) ? programFolder : fallbackFolder;
    if (folder.empty() || folder.back() == '/') {
        return folder + "exportSearch.log";
    }
    return folder + "/exportSearch.log";
}
