/*
 * Turns one file into a key, the digest of its content or of its name bytes, and files a record
 * under it; the first record of a key heads its group and each later one counts as a duplicate.
 */
#include <cerrno>

#include "engine/FinderThread.h"

// The key of one file, read in full (by content) or from its name. A search by
// content goes through the sieve instead, unless told to read every file.
bool CFinderThread::ProcessFile(const std::string& fullPath, mollwick::FileInfo info) {
    m_sha1.Begin();
    // Cleared so that a failure which sets no errno is reported as 0, not with an earlier error.
    errno = 0;
    const bool hashed = m_nCompareMode == COMPARE_BY_CONTENT
                            ? m_sha1.HashFileContent(fullPath, info.size, &m_bStop)
                            : m_sha1.HashNameBytes(info.name);
    if (!hashed) {
        // A read cut short by a stop is not an unreadable file.
        if (m_nCompareMode == COMPARE_BY_CONTENT && !m_bStop.load(std::memory_order_relaxed)) {
            NoteUnreadable(fullPath, errno);
        }
        return false;
    }
    m_sha1.Finish();
    auto record = NewFileRecord(fullPath, std::move(info), m_nSourceRootLength);
    record->bProtected = m_bInProtectedFolder;
    FileUnderKey(m_sha1.ResultDigest(), std::move(record));
    return true;
}

void CFinderThread::NoteUnreadable(const std::string& path, int error) {
    if (m_bReportUnreadable) {
        m_unreadable.push_back(mollwick::UnreadableFile{path, error});
    }
}

void CFinderThread::FileUnderKey(const mollwick::Digest& key, std::unique_ptr<CFileRecord> record) {
    CDuplicateGroup* group = nullptr;
    if (m_stage.Active()) {
        group = &m_stage.Find(key);
    } else {
        // The group is created only on the first record of a key; later records of that key reuse
        // it.
        auto [slot, inserted] = m_pResults->try_emplace(key);
        if (inserted) {
            slot->second = std::make_unique<CDuplicateGroup>();
        }
        group = slot->second.get();
    }
    if (group->pFirst == nullptr) {
        group->pFirst = std::move(record);
    } else {
        group->others.push_back(std::move(record));
        ++m_nDuplicates;
    }
}
