#include "cli/CliPlan.h"

#include <set>
#include <utility>
#include <vector>

namespace mollwick::cli {

namespace {

std::vector<CFileRecord*> MembersOf(const CDuplicateGroup& group) {
    std::vector<CFileRecord*> members{group.pFirst.get()};
    for (const auto& other : group.others) {
        members.push_back(other.get());
    }
    return members;
}

// Whether a is to be kept rather than b, which was found before it.
bool Better(const CFileRecord& a, const CFileRecord& b, KeepRule rule) {
    switch (rule) {
        case KeepRule::Oldest:
            return a.nModifiedNs < b.nModifiedNs;
        case KeepRule::Newest:
            return a.nModifiedNs > b.nModifiedNs;
        case KeepRule::ShortestPath:
            return a.strFolder.str().size() + a.strName.size() <
                   b.strFolder.str().size() + b.strName.size();
        case KeepRule::First:
            break;
    }
    return false;
}

bool SameFile(const CFileRecord& a, const CFileRecord& b) {
    return a.device == b.device && a.inode == b.inode;
}

}  // namespace

Stays StayReason(const CDuplicateGroup& group, const CFileRecord& record) {
    if (&record == group.pKeep) {
        return Stays::Kept;
    }
    if (record.bProtected) {
        return Stays::Protected;
    }
    for (const CFileRecord* member : MembersOf(group)) {
        if (member != &record && (member == group.pKeep || member->bProtected) &&
            SameFile(*member, record)) {
            return Stays::SameFileAsKept;
        }
    }
    return Stays::No;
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
        std::set<std::pair<dev_t, ino_t>> staying;
        for (const CFileRecord* member : members) {
            if (member == kept || member->bProtected) {
                staying.emplace(member->device, member->inode);
            }
        }
        for (CFileRecord* member : members) {
            const Stays stays = StayReason(*group, *member);
            member->bSelected =
                stays == Stays::No || (stays == Stays::SameFileAsKept && actOnSameFile);
            summary.marked += member->bSelected ? 1 : 0;
            const std::pair<dev_t, ino_t> file{member->device, member->inode};
            if (stays == Stays::No && !staying.contains(file) && counted.insert(file).second) {
                summary.reclaimable += member->nFullSize;
            }
        }
    }
    return summary;
}

}  // namespace mollwick::cli
