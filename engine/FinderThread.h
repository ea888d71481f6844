#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "digest/Sha1Context.h"
#include "engine/ActionOutcome.h"
#include "engine/ContentSieve.h"
#include "engine/DigestCache.h"
#include "engine/FinderMessages.h"
#include "engine/FolderWalker.h"
#include "engine/GroupStage.h"
#include "engine/ResultModel.h"
#include "engine/SearchFilters.h"
#include "platform/FileInfo.h"
#include "platform/FileOperations.h"
#include "platform/MessagePort.h"
#include "platform/MessageThread.h"
#include "platform/Trash.h"

namespace mollwick {

// A file a search had to leave out because it could not be read.
struct UnreadableFile {
    std::string path;
    int error = 0;  // the errno; 0 when its length changed while it was read
};
}  // namespace mollwick

// The worker: searches and file actions run here, one request at a time, each
// ending with WM_FINDER_DONE. The window writes the request fields only while
// the worker is idle and then posts the request; m_bStop is the one field
// written while it is busy.
class CFinderThread : public mollwick::MessageThread {
public:
    CFinderThread();
    ~CFinderThread() override;

    std::int32_t m_nTotalFiles = 0;
    std::int32_t m_nDuplicates = 0;
    std::string m_strSourcePaths;  // CR LF before each folder
    std::string m_strDestPath;
    std::string m_strExtensions;
    std::int32_t m_nCompareMode = COMPARE_BY_CONTENT;
    std::string m_strCurrentFile;
    bool m_bSubfolders = false;
    bool m_bHiddenFiles = false;
    bool m_bAllExtensions = false;
    std::atomic<bool> m_bStop{false};
    mollwick::MessagePort* m_pMainDlg = nullptr;
    CResultMap* m_pResults = nullptr;
    CSha1Context m_sha1;
    // Support switch: by content, read and hash every file in full instead of
    // only the files that can have a twin. The results are the same.
    bool m_bReadEveryFile = false;
    // Enter links to folders met during the walk (each folder still once). The
    // window never sets it; the command line's -L does.
    bool m_bFollowLinks = false;
    // Size limits, exclusions, one file system, protected folders: set by the
    // command line only; as constructed they leave every search as it was.
    mollwick::SearchFilters m_filters;
    // When set, a search lists in m_unreadable the files it left out because
    // they could not be read (the window does not ask: it stays silent).
    bool m_bReportUnreadable = false;
    std::vector<mollwick::UnreadableFile> m_unreadable;
    // What the last move or delete left in place, and why: every marked file
    // of a duplicate group that is not here was moved or deleted.
    std::vector<mollwick::LeftInPlace> m_leftInPlace;
    // Where a search by content remembers digests for the next one
    // (DigestCache::DefaultPath() in both front ends); empty: nowhere.
    std::string m_strDigestCache;
    // Written by the worker: why the cache was off in the last search, as one
    // line, or empty. The front ends show it after WM_FINDER_DONE.
    std::string m_strCacheNotice;
    // Test seam: runs for each file right after it was listed and counted.
    std::function<void(const std::string& fullPath)> m_afterListingForTesting;
    // Test seam: runs for each marked file of an action before it is looked at.
    std::function<void(const CFileRecord& record)> m_beforeFileActionForTesting;

    void OnStartSearch(std::uintptr_t wParam, std::intptr_t lParam);
    void OnFileAction(std::uintptr_t wParam, std::intptr_t lParam);

    void PostProgress();
    void SearchPaths(std::string paths);
    void ScanFolder(std::string folder);
    void ScanFolders(std::vector<std::string> folders);
    bool ProcessFile(const std::string& fullPath, mollwick::FileInfo info);
    // Returns 0, or why the file stayed where it was (an errno; ESTALE when it
    // changed since the search).
    int MoveOneFile(std::string sourcePath, const CFileRecord& record, std::int32_t number);

    // Whether a file name passes the extension filter of the request.
    bool PassesExtensionFilter(const std::string& name) const;
    // Whether a listed regular file passes the extension, name and size filters.
    bool PassesFilters(const mollwick::FileInfo& entry) const;

protected:
    bool InitInstance() override;
    int ExitInstance() override;
    void Dispatch(const mollwick::Message& message) override;

private:
    // A progress report that must reach the window even when the previous one
    // has not been taken yet (the last of a job, an error text).
    void PostProgressAlways();
    void PostProgress(bool always);
    void PostDone(std::uintptr_t operation, std::intptr_t count);
    // Files a record under its key: a new group, or the end of an existing one.
    void FileUnderKey(const mollwick::Digest& key, std::unique_ptr<CFileRecord> record);
    void NoteUnreadable(const std::string& path, int error);

    // One group of an action: its marked files moved or deleted, after checks.
    void ActOnGroup(CDuplicateGroup& group, std::uintptr_t operation, std::int32_t& count);
    int DeleteOneFile(const CFileRecord& record, CDuplicateGroup& group,
                      mollwick::CheckedFile& kept, bool everyFileMarked);
    bool FindKeptCopy(CDuplicateGroup& group, mollwick::CheckedFile& kept);
    // The identity a file must still have: the recorded one, with the status
    // change time this action itself caused by acting on another name of it.
    mollwick::FileIdentity ExpectedIdentity(const CFileRecord& record) const;
    void NoteOwnChange(const mollwick::CheckedFile& file);
    void NoteOwnChange(const mollwick::FileIdentity& before, const timespec& after);
    int TrashOneFile(const CFileRecord& record, bool& noTrash);
    int LinkOneFile(const CFileRecord& record, CDuplicateGroup& group, mollwick::CheckedFile& kept,
                    mollwick::LinkKind kind);
    // Opens the cache of a search by content; null when it is off.
    mollwick::DigestCache* OpenDigestCache();

    bool m_bProgressHeldBack = false;
    std::size_t m_nSourceRootLength = 0;       // of the file in hand during a search
    bool m_bInProtectedFolder = false;         // likewise
    mollwick::UniqueFd m_destFolder;           // during a move
    int m_nDestError = 0;                      // why it could not be opened
    std::unique_ptr<mollwick::Trash> m_trash;  // during a move to the trash
    // (device, inode) -> (recorded, current) status change time, in ns.
    std::map<std::pair<dev_t, ino_t>, std::pair<std::int64_t, std::int64_t>> m_ownChanges;
    mollwick::ContentSieve m_sieve{m_sha1, m_bStop};
    mollwick::DigestCache m_digestCache;
    mollwick::GroupStage m_stage;  // in use while a search fills an empty map
};

// Cuts the source list at every CR and LF; empty segments are dropped and
// spaces kept. True when at least one folder was appended.
bool SplitPaths(const std::string& text, std::vector<std::string>& paths);
