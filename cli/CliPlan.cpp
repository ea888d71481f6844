#include "cli/CliPlan.h"

#include <set>
#include <utility>
#include <vector>

namespace mollwick::cli {

namespace {

std::vector<CFileRecord*> MembersOf(const CDuplicateGroup& group) {
    std::vector<CFileRecord*> members;
    group.ForEachFile([&members](const CFileRecord& record) {
        members.push_back(const_cast<CFileRecord*>(&record));
    });
    return members;
}

// Whether a is to be kept rather than b, which was found before it.
bool Better(const CFileRecord& a, const CFileRecord& b, KeepRule rule) {
    switch (rule) {
        case KeepRule::Oldest:
            return a.identity.modifiedNs < b.identity.modifiedNs;
        case KeepRule::Newest:
            return a.identity.modifiedNs > b.identity.modifiedNs;
        case KeepRule::ShortestPath:
            return a.strFolder.str().size() + a.strName.size() <
                   b.strFolder.str().size() + b.strName.size();
        case KeepRule::First:
            break;
    }
    return false;
}

}  // namespace

std::vector<Stays> StayReasons(const CDuplicateGroup& group) {
    const std::vector<CFileRecord*> members = MembersOf(group);
    // The files that stay, by identity: a set, since a group can hold a
    // hundred thousand empty files.
    std::set<std::pair<dev_t, ino_t>> staying;
    for (const CFileRecord* member : members) {
        if (member == group.pKeep || member->bProtected) {
            staying.emplace(member->identity.device, member->identity.inode);
        }
    }
    std::vector<Stays> reasons;
    reasons.reserve(members.size());
    for (const CFileRecord* member : members) {
        if (member == group.pKeep) {
            reasons.push_back(Stays::Kept);
        } else if (member->bProtected) {
            reasons.push_back(Stays::Protected);
        } else if (staying.contains({member->identity.device, member->identity.inode})) {
            reasons.push_back(Stays::SameFileAsKept);
        } else {
            reasons.push_back(Stays::No);
        }
    }
    return reasons;
}

PlanSummary PlanGroups(CResultMap& results, const Options& options) {
    PlanSummary summary;
    // Only what a delete, a move or the trash does to a name of the kept file
    // is asked for by -H; a link or a clone of the kept file is that file already.
    const bool actOnSameFile =
        options.hardLinks && (options.action == Action::Delete || options.action == Action::Move ||
                              options.action == Action::Trash);
    std::set<std::pair<dev_t, ino_t>> counted;
    for (auto& [key, group] : results) {
        if (!group->IsDuplicateGroup() || group->pFirst == nullptr) {
            continue;
        }
        ++summary.groups;
        summary.duplicateFiles += static_cast<int>(group->others.size());
        const std::vector<CFileRecord*> members = MembersOf(*group);
        bool anyProtected = false;
        for (const CFileRecord* member : members) {
            anyProtected = anyProtected || member->bProtected;
        }
        const CFileRecord* kept = nullptr;
        for (const CFileRecord* member : members) {
            if (anyProtected && !member->bProtected) {
                continue;
            }
            if (kept == nullptr || Better(*member, *kept, options.keep)) {
                kept = member;
            }
        }
        group->pKeep = kept;
        const std::vector<Stays> reasons = StayReasons(*group);
        for (std::size_t i = 0; i < members.size(); ++i) {
            CFileRecord& member = *members[i];
            member.bSelected =
                reasons[i] == Stays::No || (reasons[i] == Stays::SameFileAsKept && actOnSameFile);
            summary.marked += member.bSelected ? 1 : 0;
            // A file no name of which stays: its space comes free, once.
            if (reasons[i] == Stays::No &&
                counted.emplace(member.identity.device, member.identity.inode).second) {
                summary.reclaimable += member.identity.size;
            }
        }
    }
    return summary;
}

}  // namespace mollwick::cli
