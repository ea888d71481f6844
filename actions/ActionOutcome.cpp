/*
 * Turns the files an action left where they were into words for the user. LeftFor picks a reason
 * for one failed errno, and DescribeReason words a reason together with its errno.
 * SummariseLeftInPlace counts a whole list by that wording and joins the counts into one line.
 */
#include "engine/ActionOutcome.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

namespace mollwick {

// The entry keeps the record's address, so the record must outlive it.
LeftInPlace LeftFor(const CFileRecord& record, int error) {
    // A file replaced, rewritten, or now behind a link on its path: all of
    // these say the file is not the one the search found.
    if (error == ESTALE || error == ELOOP || error == ENOTDIR) {
        return LeftInPlace{&record, LeftReason::Changed, 0};
    }
    return LeftInPlace{&record, LeftReason::Failed, error};
}

std::string DescribeReason(LeftReason reason, int error) {
    switch (reason) {
        case LeftReason::Changed:
            return "changed since the search";
        case LeftReason::NoEqualKeptCopy:
            return "no equal copy is kept";
        case LeftReason::Stopped:
            return "stopped before it was reached";
        case LeftReason::Protected:
            return "under a protected folder";
        case LeftReason::NoTrash:
            // The errno is worded as a Failed reason would be, e.g. "no trash can take it
            // (permission denied)".
            return "no trash can take it (" + DescribeReason(LeftReason::Failed, error) + ")";
        case LeftReason::Failed:
            break;
    }
    if (error == EWOULDBLOCK) {
        return "locked by another program";  // not "resource temporarily unavailable"
    }
    // Failed reasons reach here. A text whose second character is not lowercase, such as "I/O
    // error", keeps its capital.
    std::string text = std::strerror(error);
    // "Permission denied" reads as part of a sentence.
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
        std::islower(static_cast<unsigned char>(text[1]))) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

std::string SummariseLeftInPlace(const std::vector<LeftInPlace>& left) {
    // A vector, not a map, keeps the reasons in the order they were first seen.
    std::vector<std::pair<std::string, int>> counts;
    for (const LeftInPlace& item : left) {
        const std::string reason = DescribeReason(item.reason, item.error);
        auto found = counts.begin();
        while (found != counts.end() && found->first != reason) {
            ++found;
        }
        if (found == counts.end()) {
            counts.emplace_back(reason, 1);
        } else {
            ++found->second;
        }
    }
    // For example, two EACCES failures and one Stopped give "3 files were left in place: 2
    // permission denied, 1 stopped before it was reached". The counts follow the order in which
    // each reason first appears.
    std::string text =
        std::to_string(left.size()) +
        (left.size() == 1 ? " file was left in place: " : " files were left in place: ");
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += std::to_string(counts[i].second) + " " + counts[i].first;
    }
    return text;
}

}  // namespace mollwick
