#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CFileRecord;

namespace mollwick {

// Why a marked file stayed where it was.
enum class LeftReason : std::uint8_t {
    Changed,          // not the file the search found any more, or reached through a link now
    NoEqualKeptCopy,  // no copy that stays is still there, unchanged and equal byte for byte
    Stopped,          // the action was stopped before its group
    Failed,           // the system refused; error says why
    Protected,        // under a protected folder: never acted on
    NoTrash,          // no trash could be found or made for it; error says why
};

struct LeftInPlace {
    const CFileRecord* record = nullptr;
    LeftReason reason = LeftReason::Failed;
    int error = 0;  // the errno, for Failed and NoTrash
};

// The reason an action gets from a failed check or system call.
LeftInPlace LeftFor(const CFileRecord& record, int error);

// "changed since the search", "no equal copy is kept", "permission denied", ...
std::string DescribeReason(LeftReason reason, int error);

// One sentence for the lot: "3 files were left in place: 2 changed since the
// search, 1 permission denied". Reasons in the order they first occur.
std::string SummariseLeftInPlace(const std::vector<LeftInPlace>& left);

}  // namespace mollwick
