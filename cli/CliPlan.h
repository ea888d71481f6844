#pragma once

#include <cstdint>
#include <vector>

#include "cli/CliOptions.h"
#include "engine/ResultModel.h"

namespace mollwick::cli {

// Why a file of a duplicate group is spared by the action.
enum class Stays {
    No,              // a copy the action acts on
    Kept,            // the copy chosen to stay
    Protected,       // under a protected folder
    SameFileAsKept,  // a hard link of a file that stays: removing it frees nothing
};

struct PlanSummary {
    int groups = 0;          // groups of duplicates
    int duplicateFiles = 0;  // their files beyond one per group
    int marked = 0;          // copies the action acts on
    // What removing every copy but the kept one (and the protected ones) would
    // free: each file's size once, however many names it has.
    std::uint64_t reclaimable = 0;
};

// Chooses the copy each duplicate group keeps (its pKeep): a copy under a
// protected folder when there is one, then by the keep rule, ties going to the
// copy found first. Marks the copies the action is to act on, and sums up.
// The groups and their order are left as found.
PlanSummary PlanGroups(CResultMap& results, const Options& options);

// Why each file of the group stays, once PlanGroups has chosen its kept copy:
// pFirst's reason first, then those of the others in order.
std::vector<Stays> StayReasons(const CDuplicateGroup& group);

}  // namespace mollwick::cli
