/*
 * Formats search results and status text for the command line. Duplicate groups come out either as
 * a path list or as a single JSON document. The path list uses one path per line or NUL endings,
 * and is written in chunks through a caller's callback or gathered into one string. The JSON
 * strings go through JsonString, and Base64 keeps the exact bytes of any path that is not valid
 * UTF-8. HumanSize and SummaryLine word byte counts, WithSystemReason adds the system's text for
 * an error number that ends a message, and ProgressLine fits the counts and the current path into
 * a terminal width.
 */
#include "cli/CliOutput.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include <vector>
#include "cli/CliPlan.h"
#include "platform/LocalTime.h"
#include "platform/Text.h"

namespace mollwick::cli {

namespace {

// Callers treat 0 as a byte that begins no valid sequence; JsonString escapes one-byte sequences
// and copies longer ones unchanged.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    return mollwick::DecodeUtf8(text, i).length;
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The name is written without escaping, so it must be a plain literal; only the value goes through
// JsonString.
void AppendField(std::string& out, const char* name, const std::string& value) {
    out += '"';
    out += name;
    out += "\": ";
    out += JsonString(value);
}

}  // namespace

bool WritePathList(const CResultMap& results, char end,
                   const std::function<bool(std::string_view text)>& write) {
    // Output is flushed once it reaches 64 KiB; the extra reserve leaves room for the group that
    // crosses that mark.
    constexpr std::size_t kChunk = 64 * 1024;
    std::string out;
    out.reserve(kChunk + 4096);
    // Each path is the folder text followed directly by the name, then end.
    const auto path = [&out, end](const CFileRecord& record) {
        out.append(record.strFolder.str()).append(record.strName) += end;
    };
    bool written = true;
    mollwick::ForEachDuplicateGroup(results,
                                    [&](const mollwick::Digest&, const CDuplicateGroup& group) {
                                        // After one failed write, the remaining groups are skipped
                                        // and nothing more is written.
                                        if (!written) {
                                            return;
                                        }
                                        group.ForEachFile(path);
                                        // A second end closes the group: with '\n' that is the
                                        // empty line between groups, and with '\0' the extra NUL.
                                        out += end;
                                        if (out.size() >= kChunk) {
                                            written = write(out);
                                            out.clear();
                                        }
                                    });
    // The tail is written only if every chunk so far succeeded and something is left; with no
    // groups, write is never called and the result is true.
    return written && (out.empty() || write(out));
}

std::string FormatPathList(const CResultMap& results, char end) {
    std::string out;
    // The callback always succeeds, so the whole list ends up in out.
    WritePathList(results, end, [&out](std::string_view text) {
        out += text;
        return true;
    });
    return out;
}

// Quotes and escapes bytes for JSON. Valid multi-byte UTF-8 is copied as it is, each byte that
// starts no valid sequence becomes U+FFFD, and ASCII gets JSON escapes.
std::string JsonString(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = Utf8SequenceLength(bytes, i);
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(bytes, i, length);
            i += length;
            continue;
        }
        const char c = bytes[i++];
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += kHex[(c >> 4) & 0xF];
                    out += kHex[c & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

// Uses the standard alphabet with '=' padding, turning three bytes into four digits; "ab" packs to
// 0x616200 and gives "YWI=". The reserve is the exact output length.
std::string Base64(const std::string& bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        std::uint32_t chunk = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]))
                              << 16;
        if (left > 1) {
            chunk |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        if (left > 2) {
            chunk |= static_cast<unsigned char>(bytes[i + 2]);
        }
        out += kDigits[(chunk >> 18) & 0x3F];
        out += kDigits[(chunk >> 12) & 0x3F];
        // A final group of one byte gets two digits and "==", and a final group of two bytes gets
        // three digits and "=".
        out += left > 1 ? kDigits[(chunk >> 6) & 0x3F] : '=';
        out += left > 2 ? kDigits[chunk & 0x3F] : '=';
    }
    return out;
}

// Builds the document by hand: the summary counts first, then one object for each duplicate group,
// skipping every other entry in results.
std::string FormatJson(const CResultMap& results, const SearchSummary& summary) {
    std::string out = "{\"mode\": ";
    out += summary.compareMode == COMPARE_BY_CONTENT ? "\"content\"" : "\"name\"";
    out += ", \"total_files\": " + std::to_string(summary.totalFiles);
    out += ", \"duplicates\": " + std::to_string(summary.duplicates);
    out += ", \"reclaimable_bytes\": " + std::to_string(summary.reclaimable);
    out += ", \"groups\": [";
    bool firstGroup = true;
    for (const auto& [key, group] : results) {
        if (!group->IsDuplicateGroup()) {
            continue;
        }
        out += firstGroup ? "\n" : ",\n";
        firstGroup = false;
        out += "{\"key\": " + JsonString(key.Text()) + ", \"files\": [";
        // reasons[0] belongs to pFirst and reasons[i + 1] to others[i], the same order in which
        // the files are written below.
        const std::vector<Stays> reasons = StayReasons(*group);
        const auto file = [&](const CFileRecord& record, bool first, Stays stays) {
            const std::string path = record.FullPath();
            out += first ? "\n  {" : ",\n  {";
            AppendField(out, "path", path);
            // Invalid UTF-8 in "path" has been replaced by U+FFFD, so path_b64 is added, with the
            // exact bytes, only in that case.
            if (!mollwick::IsValidUtf8(path)) {
                out += ", \"path_b64\": \"" + Base64(path) + '"';
            }
            out += ", ";
            AppendField(out, "name", record.strName);
            out += ", ";
            AppendField(out, "folder", record.strFolder);
            out += ", ";
            AppendField(out, "modified", record.strModified);
            out += ", ";
            AppendField(out, "modified_iso", FormatIsoLocalTime(record.identity.Modified()));
            out += ", \"size\": " + std::to_string(record.nSize);
            out += ", \"size64\": " + std::to_string(record.identity.size);
            out += stays == Stays::Kept ? ", \"keep\": true" : ", \"keep\": false";
            out += record.bProtected ? ", \"protected\": true" : ", \"protected\": false";
            // hard_link_of_kept appears only when it is true; the other records leave it out.
            if (stays == Stays::SameFileAsKept) {
                out += ", \"hard_link_of_kept\": true";
            }
            out += '}';
        };
        file(*group->pFirst, true, reasons[0]);
        for (std::size_t i = 0; i < group->others.size(); ++i) {
            file(*group->others[i], false, reasons[i + 1]);
        }
        out += "]}";
    }
    // With no groups the array is just "[\n]".
    out += "\n]}\n";
    return out;
}

// Below 1024 bytes the exact count is shown; above that, 1024-based units with one decimal, so
// 1536 gives "1.5 KiB".
std::string HumanSize(std::uint64_t bytes) {
    if (bytes < 1024) {
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    }
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // A value of 1023.95 or more would print as "1024.0", so it moves up a unit: 1048570 bytes is
    // 1023.99 KiB and shows as "1.0 MiB". EiB is the last unit.
    while (value >= 1023.95 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

// Example: 1, 2 and 1536 give "1 group, 2 duplicate files, 1.5 KiB reclaimable (1536 bytes)"; the
// exact count is added only when HumanSize has rounded.
std::string SummaryLine(int groups, int duplicateFiles, std::uint64_t reclaimable) {
    std::string line = std::to_string(groups) + (groups == 1 ? " group, " : " groups, ") +
                       std::to_string(duplicateFiles) +
                       (duplicateFiles == 1 ? " duplicate file, " : " duplicate files, ") +
                       HumanSize(reclaimable) + " reclaimable";
    if (reclaimable >= 1024) {
        line += " (" + std::to_string(reclaimable) + " bytes)";
    }
    return line;
}

std::string WithSystemReason(const std::string& text) {
    static constexpr std::string_view kNumber = "Err n\u00B0 ";
    // The last marker in text is used, and the digits must run from it to the end of text.
    const std::size_t at = text.rfind(kNumber);
    if (at == std::string::npos) {
        return text;
    }
    const std::string digits = text.substr(at + kNumber.size());
    // At most nine digits keeps std::stoi within int, so it cannot throw; a tail such as "12x"
    // leaves text unchanged.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
        digits.size() > 9) {
        return text;
    }
    return text + " (" + std::strerror(std::stoi(digits)) + ")";
}

// A scan error is recognised by its fixed opening words alone.
bool IsScanError(const std::string& text) {
    return text.starts_with("Error handle while searching on path");
}

std::string ProgressLine(const CProgressInfo& info, std::size_t columns) {
    // The counts come first, and the path gets whatever room is left.
    std::string line = "Total files: " + std::to_string(info.nTotalFiles) +
                       "  Duplicated found: " + std::to_string(info.nDuplicates) + "  ";
    // The last column stays free: writing into it wraps on some terminals.
    const std::size_t room = columns > 1 ? columns - 1 : 0;
    // Columns of 0 or 1 leave no room, so the line becomes empty; counts that do not fit are cut,
    // and the path is dropped.
    if (line.size() >= room) {
        line.resize(room);
        return line;
    }
    // The path as printable characters, each one column wide.
    std::vector<std::string> shown;
    const std::string& path = info.strCurrentFile;
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t length = Utf8SequenceLength(path, i);
        const auto c = static_cast<unsigned char>(path[i]);
        // C0 controls, DEL and U+0080 to U+009F (0xC2 followed by 0x80 to 0x9F) are not printable,
        // so each shows as '?'; path[i + 1] is read only when the sequence is two bytes long.
        const bool control =
            c < 0x20 || c == 0x7F ||
            (c == 0xC2 && length == 2 && static_cast<unsigned char>(path[i + 1]) < 0xA0);
        if (length == 0 || control) {
            shown.emplace_back("?");
            // A byte that starts no valid sequence is replaced on its own, and the scan goes on at
            // the next byte.
            i += length == 0 ? 1 : length;
        } else {
            shown.emplace_back(path, i, length);
            i += length;
        }
    }
    // left counts characters, not bytes.
    const std::size_t left = room - line.size();
    std::size_t from = 0;
    if (shown.size() > left) {
        // The end of a path names the file; keep that and cut the front.
        static constexpr std::string_view kCut = "...";
        if (left <= kCut.size()) {
            return line;
        }
        line += kCut;
        // Example: with left at 10, a path of 25 characters shows "..." and its last 7; with left
        // at 3 or less, only the counts are shown.
        from = shown.size() - (left - kCut.size());
    }
    for (std::size_t k = from; k < shown.size(); ++k) {
        line += shown[k];
    }
    return line;
}

}  // namespace mollwick::cli
