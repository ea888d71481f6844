#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/FinderMessages.h"
#include "engine/ResultModel.h"

namespace mollwick::cli {

// Every file of every duplicate group, in key order, the group's first file
// first: each path as the file system's bytes followed by end, and one more
// end after each group (a line break, or a NUL for scripts).
std::string FormatPathList(const CResultMap& results, char end = '\n');
// The same text handed to write some tens of KiB at a time, so that a large
// result is never held twice; false as soon as write says it failed.
bool WritePathList(const CResultMap& results, char end,
                   const std::function<bool(std::string_view text)>& write);

struct SearchSummary {
    std::int32_t compareMode = COMPARE_BY_CONTENT;
    std::int32_t totalFiles = 0;
    std::int32_t duplicates = 0;
    std::uint64_t reclaimable = 0;
};

// One JSON document with the groups. Text that is not valid UTF-8 shows
// U+FFFD for each byte that does not fit; such a path also carries its exact
// bytes in base64 as "path_b64". Each file says whether it is the copy kept
// ("keep") and whether it is protected, once the groups are planned.
std::string FormatJson(const CResultMap& results, const SearchSummary& summary);

// "2 groups, 3 duplicate files, 1.5 MiB reclaimable (1572864 bytes)".
std::string SummaryLine(int groups, int duplicateFiles, std::uint64_t reclaimable);

// A size for people: bytes up to 1023, then KiB, MiB, GiB, TiB with one decimal.
std::string HumanSize(std::uint64_t bytes);

// The worker's error text with the system's reason after its number:
// "... Err n° 13" becomes "... Err n° 13 (Permission denied)".
std::string WithSystemReason(const std::string& text);

// The bytes as a quoted JSON string.
std::string JsonString(const std::string& bytes);

std::string Base64(const std::string& bytes);

// Whether a progress text is the worker's report of a folder it could not list.
bool IsScanError(const std::string& text);

// The progress line for a terminal of this many columns: counts first, then as
// much of the current file as fits. Control characters and bytes that are not
// UTF-8 show as "?", so the line never breaks or moves the cursor.
std::string ProgressLine(const CProgressInfo& info, std::size_t columns);

}  // namespace mollwick::cli
