#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "engine/FinderThread.h"
#include "platform/FileOperations.h"
#include "platform/Paths.h"
#include "platform/Trash.h"

namespace {

mollwick::FileLocation LocationOf(const CFileRecord& record) {
    return mollwick::FileLocation{record.strFolder.str(), record.strFolder.RootLength(),
                                  record.strName};
}

// What DeleteOneFile returns when no copy that stays is equal to the file.
constexpr int kNoEqualKeptCopy = -1;
// What an action returns for a file under a protected folder.
constexpr int kProtected = -2;

}  // namespace

// Nothing is removed or moved on the word of the search alone. Each marked
// file is reached again without following any link below its source folder
// and must still be the very file the search found (device, inode, size,
// modification and status change time). By content, a delete also needs a
// copy that stays, checked the same way and equal byte for byte: a digest
// alone is no proof of equal content. Whatever fails stays where it is and is
// reported in m_leftInPlace; it still counts as handled.
void CFinderThread::OnFileAction(std::uintptr_t operation, std::intptr_t /*lParam*/) {
    m_bStop = false;
    m_leftInPlace.clear();
    m_ownChanges.clear();
    if (m_pResults == nullptr || (m_strDestPath.empty() && operation == FINDER_OP_MOVE)) {
        PostDone(operation, 0);
        return;
    }
    if (operation == FINDER_OP_MOVE) {
        // The destination is the folder the user chose, links and all.
        m_destFolder.Reset(
            ::open(mollwick::SystemPath(m_strDestPath).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        m_nDestError = m_destFolder ? 0 : errno;
    }
    if (operation == FINDER_OP_TRASH) {
        m_trash = std::make_unique<mollwick::Trash>(mollwick::HomeTrashFolder(), ::getuid());
    }
    std::int32_t count = 0;
    bool stopped = false;
    for (const auto& [key, group] : *m_pResults) {
        if (group->others.empty()) {
            continue;
        }
        // A group once begun is finished; the stop is looked at between groups.
        if (!stopped && m_bStop.load(std::memory_order_relaxed)) {
            stopped = true;
        }
        if (stopped) {
            group->ForEachFile([this](const CFileRecord& record) {
                if (record.bSelected) {
                    m_leftInPlace.push_back({&record, mollwick::LeftReason::Stopped, 0});
                }
            });
            continue;
        }
        ActOnGroup(*group, operation, count);
    }
    m_destFolder.Reset();
    m_trash.reset();
    m_ownChanges.clear();
    if (m_bProgressHeldBack) {
        PostProgressAlways();
    }
    m_bStop = false;
    PostDone(operation, count);
}

void CFinderThread::ActOnGroup(CDuplicateGroup& group, std::uintptr_t operation,
                               std::int32_t& count) {
    // By name, files of one name are what the user asked for; by content, a
    // delete keeps one checked copy open to compare with, if any stays. A
    // link or a clone is always made of a copy that stays, compared first.
    mollwick::CheckedFile kept;
    // A group whose every file the user marked goes as the user chose.
    bool everyFileMarked = true;
    group.ForEachFile(
        [&](const CFileRecord& record) { everyFileMarked = everyFileMarked && record.bSelected; });
    const auto handle = [&](const CFileRecord& fileRecord) {
        if (!fileRecord.bSelected) {
            return;
        }
        const CFileRecord* record = &fileRecord;
        m_strCurrentFile = record->strFolder + record->strName;
        if (m_beforeFileActionForTesting) {
            m_beforeFileActionForTesting(*record);
        }
        int error = 0;
        bool noTrash = false;
        if (record->bProtected) {
            error = kProtected;
        } else if (operation == FINDER_OP_MOVE) {
            error = MoveOneFile(m_strCurrentFile, *record, count);
        } else if (operation == FINDER_OP_TRASH) {
            error = TrashOneFile(*record, noTrash);
        } else if (operation == FINDER_OP_LINK || operation == FINDER_OP_REFLINK) {
            error = LinkOneFile(
                *record, group, kept,
                operation == FINDER_OP_LINK ? mollwick::LinkKind::Hard : mollwick::LinkKind::Clone);
        } else {
            error = DeleteOneFile(*record, group, kept, everyFileMarked);
        }
        if (error == kNoEqualKeptCopy) {
            m_leftInPlace.push_back({record, mollwick::LeftReason::NoEqualKeptCopy, 0});
        } else if (error == kProtected) {
            m_leftInPlace.push_back({record, mollwick::LeftReason::Protected, 0});
        } else if (noTrash) {
            m_leftInPlace.push_back({record, mollwick::LeftReason::NoTrash, error});
        } else if (error != 0) {
            m_leftInPlace.push_back(mollwick::LeftFor(*record, error));
        }
        ++count;  // a failure counts too
        PostProgress();
    };
    group.ForEachFile(handle);
}

mollwick::FileIdentity CFinderThread::ExpectedIdentity(const CFileRecord& record) const {
    mollwick::FileIdentity identity = record.identity;
    const auto own = m_ownChanges.find({identity.device, identity.inode});
    if (own != m_ownChanges.end() && own->second.first == identity.changedNs) {
        identity.changedNs = own->second.second;
    }
    return identity;
}

// Removing or moving one name of a file changes the status time of the file,
// which its other names share: that change is the action's own, not a sign
// that someone else changed the file.
void CFinderThread::NoteOwnChange(const mollwick::CheckedFile& file) {
    NoteOwnChange(file.Identity(), file.ChangedAfter());
}

void CFinderThread::NoteOwnChange(const mollwick::FileIdentity& before, const timespec& after) {
    const auto [entry, inserted] = m_ownChanges.try_emplace(
        {before.device, before.inode}, before.changedNs, mollwick::FileIdentity::ToNs(after));
    if (!inserted) {
        entry->second.second = mollwick::FileIdentity::ToNs(after);
    }
}

bool CFinderThread::FindKeptCopy(CDuplicateGroup& group, mollwick::CheckedFile& kept) {
    if (kept.IsOpen() && kept.Recheck() == 0) {
        return true;
    }
    kept.Close();
    const auto tryRecord = [&](const CFileRecord* record) {
        return record != nullptr && !record->bSelected &&
               kept.Open(LocationOf(*record), ExpectedIdentity(*record)) == 0;
    };
    // The copy chosen to stay first, then any that stays, in the order found.
    if (tryRecord(group.pKeep) || tryRecord(group.pFirst.get())) {
        return true;
    }
    for (const auto& other : group.others) {
        if (tryRecord(other.get())) {
            return true;
        }
    }
    kept.Close();
    return false;
}

// Returns 0 once the file is gone, kNoEqualKeptCopy when no equal copy is kept, or the
// errno of the failed check or removal.
int CFinderThread::DeleteOneFile(const CFileRecord& record, CDuplicateGroup& group,
                                 mollwick::CheckedFile& kept, bool everyFileMarked) {
    mollwick::CheckedFile victim;
    if (const int error = victim.Open(LocationOf(record), ExpectedIdentity(record))) {
        return error;
    }
    if (m_nCompareMode == COMPARE_BY_CONTENT && !everyFileMarked) {
        if (!FindKeptCopy(group, kept)) {
            return kNoEqualKeptCopy;
        }
        if (!victim.Readable() || !kept.Readable()) {
            return EACCES;  // opened for its checks only: it cannot be compared
        }
        bool same = false;
        if (const int error =
                mollwick::CompareContent(victim.Fd(), kept.Fd(), record.identity.size, same)) {
            return error;
        }
        // Equal as read, and neither changed while it was read.
        if (!same || kept.Recheck() != 0) {
            return kNoEqualKeptCopy;
        }
        // The kept copy is looked at once more when this file is out of
        // reach, since another run may be removing it on this file's word.
        bool keptFailed = false;
        if (const int error = victim.RemoveKeeping(kept, keptFailed)) {
            return keptFailed ? kNoEqualKeptCopy : error;
        }
    } else if (const int error = victim.Remove()) {
        return error;
    }
    NoteOwnChange(victim);
    if (kept.IsOpen() && kept.Identity().device == victim.Identity().device &&
        kept.Identity().inode == victim.Identity().inode) {
        kept.AcceptChangeTime(victim.ChangedAfter());
    }
    return 0;
}

// One attempt under the plain name, and on a clash exactly one more under
// "N_name", N being the files handled before this one in the request. The
// file is reached through its record's folder, link by link, not through the
// path text, which serves the progress display.
int CFinderThread::MoveOneFile(std::string /*sourcePath*/, const CFileRecord& record,
                               std::int32_t number) {
    if (!m_destFolder) {
        return m_nDestError;  // why the destination could not be opened
    }
    mollwick::CheckedFile source;
    if (const int error = source.Open(LocationOf(record), ExpectedIdentity(record))) {
        return error;
    }
    int error = mollwick::MoveCheckedFile(source, m_destFolder.Get(), record.strName);
    if (error == EEXIST) {
        error = mollwick::MoveCheckedFile(source, m_destFolder.Get(),
                                          std::to_string(number) + "_" + record.strName);
    }
    if (error == 0) {
        NoteOwnChange(source);
    }
    return error;
}

// Like a move: the file must still be the one found; it is recoverable.
int CFinderThread::TrashOneFile(const CFileRecord& record, bool& noTrash) {
    mollwick::CheckedFile file;
    if (const int error = file.Open(LocationOf(record), ExpectedIdentity(record))) {
        return error;
    }
    if (const int error = m_trash->Put(file, noTrash)) {
        return error;
    }
    NoteOwnChange(file);
    return 0;
}

// The copy gives way to a link to, or a clone of, a copy that stays, once the
// two are found equal byte for byte, whatever the comparison mode: the copy's
// name then reads the kept copy's bytes. A copy that is the kept file already
// is left as it is.
int CFinderThread::LinkOneFile(const CFileRecord& record, CDuplicateGroup& group,
                               mollwick::CheckedFile& kept, mollwick::LinkKind kind) {
    mollwick::CheckedFile copy;
    if (const int error = copy.Open(LocationOf(record), ExpectedIdentity(record))) {
        return error;
    }
    if (!FindKeptCopy(group, kept)) {
        return kNoEqualKeptCopy;
    }
    if (copy.Identity().device == kept.Identity().device &&
        copy.Identity().inode == kept.Identity().inode) {
        return 0;
    }
    if (!copy.Readable() || !kept.Readable()) {
        return EACCES;
    }
    bool same = false;
    if (const int error =
            mollwick::CompareContent(copy.Fd(), kept.Fd(), record.identity.size, same)) {
        return error;
    }
    if (!same || kept.Recheck() != 0) {
        return kNoEqualKeptCopy;
    }
    const mollwick::FileIdentity keptBefore = kept.Identity();
    const int error = mollwick::ReplaceByLink(copy, kept, kind);
    if (kept.Identity().changedNs != keptBefore.changedNs) {
        NoteOwnChange(keptBefore, kept.Identity().Changed());
    }
    if (error == 0) {
        NoteOwnChange(copy);
    }
    return error;
}
