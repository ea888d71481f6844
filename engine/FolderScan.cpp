#include <sys/resource.h>

#include <cerrno>
#include <cstdio>

#include <deque>

#include "engine/FinderThread.h"
#include "engine/FolderWalker.h"

bool SplitPaths(const std::string& text, std::vector<std::string>& paths) {
    bool appended = false;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        if (stop > start) {
            paths.push_back(text.substr(start, stop - start));
            appended = true;
        }
        start = stop + 1;
    }
    return appended;
}

void CFinderThread::SearchPaths(std::string paths) {
    std::vector<std::string> folders;
    if (!SplitPaths(paths, folders)) {
        m_strCurrentFile = "Error handle while searching on path Err n\u00B0 " +
                           std::to_string(static_cast<unsigned>(errno));
        PostProgressAlways();
        return;
    }
    ScanFolders(std::move(folders));
}

bool CFinderThread::PassesExtensionFilter(const std::string& name) const {
    if (m_bAllExtensions) {
        return true;
    }
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return false;
    }
    // The extension may occur anywhere in the filter text, commas and all.
    return m_strExtensions.find(std::string_view(name).substr(dot + 1)) != std::string::npos;
}

bool CFinderThread::PassesFilters(const mollwick::FileInfo& entry) const {
    return PassesExtensionFilter(entry.name) && m_filters.PassesSize(entry.size) &&
           !m_filters.Excludes(entry.name);
}

void CFinderThread::ScanFolder(std::string folder) {
    std::vector<std::string> folders;
    folders.push_back(std::move(folder));
    ScanFolders(std::move(folders));
}

namespace {

// Events handed over but not yet settled stay in their batches, which hold
// their folders open.
struct TakenBatch {
    std::shared_ptr<mollwick::ScanBatch> batch;
    std::vector<mollwick::ContentSieve::Ticket> tickets;  // the sieve's, for the files handed to it
};
constexpr mollwick::ContentSieve::Ticket kNotSieved = ~mollwick::ContentSieve::Ticket{0};
// How far the files handed to the sieve may run ahead of the one settled.
// Once it has met a long file, far enough that the long files of a tree of
// some 20,000 are all met, and their reading begun, well before the end;
// files read ahead cost memory, and short ones gain nothing from it.
constexpr std::uint64_t kSieveAhead = 4096;
constexpr std::uint64_t kSieveAheadOfLongFiles = 32768;
// The batches handed over hold their folders open until their files are
// settled: together they keep to half the descriptors the process may have,
// beyond these for the rest of the search.
constexpr std::uint64_t kDescriptorsForTheRest = 160;
std::uint64_t FoldersHeldAllowed() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return kSieveAheadOfLongFiles;
    }
    const std::uint64_t descriptors = limit.rlim_cur;
    return descriptors > 2 * kDescriptorsForTheRest ? descriptors / 2 - kDescriptorsForTheRest : 0;
}
// The digests learnt are written to the cache every so many files.
constexpr std::uint64_t kCacheFlushEvery = 4096;

}  // namespace

// The walk lists ahead on its own thread. Each file is first handed over: its
// details are read and, in a search by content, the sieve gets it and begins
// its reading on whichever thread is free. Then, in the order the walk met
// them, each file is settled: counted, filed and reported, with the stop looked
// at before each, exactly as when one thread takes one file at a time.
void CFinderThread::ScanFolders(std::vector<std::string> folders) {
    mollwick::FolderWalker walker(std::move(folders), m_bSubfolders, m_bHiddenFiles, m_bFollowLinks,
                                  m_filters);
    const bool sieving = m_nCompareMode == COMPARE_BY_CONTENT && !m_bReadEveryFile;
    // A test that acts on a file as it is listed sees every earlier file settled.
    std::uint64_t ahead = sieving && !m_afterListingForTesting ? kSieveAhead : 1;
    std::deque<TakenBatch> taken;
    const std::uint64_t foldersAllowed = FoldersHeldAllowed();
    std::uint64_t foldersHeld = 0;  // by the batches taken
    std::size_t handBatch = 0;      // index into taken
    std::size_t handAt = 0;         // next event of taken[handBatch] to hand over
    std::size_t settleAt = 0;       // next event of taken.front() to settle
    std::uint64_t listed = 0;       // events in the batches taken
    std::uint64_t handed = 0;
    std::uint64_t settled = 0;
    bool walkEnded = false;
    bool stopped = false;
    std::string listedPath;

    const auto handOver = [&](TakenBatch& batch, std::size_t i) {
        if (!batch.batch->IsFile(i) || stopped || m_bStop.load(std::memory_order_relaxed)) {
            return;
        }
        mollwick::ScanEvent& event = batch.batch->Settled(i);
        if (m_afterListingForTesting) {
            listedPath.assign(event.folder->path).append(event.info.name);
            m_afterListingForTesting(listedPath);
        }
        const mollwick::FileInfo& entry = event.info;
        // Links to files, FIFOs, sockets and devices count but are never opened
        // or filed: a FIFO would hang the read, and acting on a link's target
        // could lose the data it points at. A file the filters leave out is
        // counted all the same.
        if (sieving && entry.isRegularFile && !entry.isSymlink && PassesFilters(entry)) {
            batch.tickets[i] = m_sieve.Submit(*event.folder, entry);
        }
    };
    const auto settle = [&](TakenBatch& batch, std::size_t i) {
        if (!stopped && m_bStop.load(std::memory_order_relaxed)) {
            stopped = true;
            walker.Stop();
        }
        mollwick::ScanEvent& event = batch.batch->Settled(i);
        if (event.kind == mollwick::ScanEvent::Kind::Error) {
            // After a stop, the folders of the source list are still opened,
            // and the ones that cannot be listed still say so.
            if (!stopped || event.topLevelFolder) {
                m_strCurrentFile = std::move(event.info.name);
                PostProgressAlways();
            }
            return;
        }
        if (stopped) {
            return;
        }
        // Into the text already there: no allocation per file.
        m_strCurrentFile.assign(event.folder->path).append(event.info.name);
        m_nSourceRootLength = event.folder->rootLength;
        m_bInProtectedFolder = event.folder->isProtected;
        ++m_nTotalFiles;
        const mollwick::FileInfo& entry = event.info;
        if (batch.tickets[i] != kNotSieved) {
            const bool whole = m_sieve.Settle(
                batch.tickets[i],
                [this](const mollwick::Digest& digest, std::unique_ptr<CFileRecord> record) {
                    FileUnderKey(digest, std::move(record));
                },
                [this](const std::string& path, int error) { NoteUnreadable(path, error); });
            if (!whole) {
                stopped = true;  // its reading was cut short: the stop came before it
                walker.Stop();
            }
        } else if (!sieving && entry.isRegularFile && !entry.isSymlink && PassesFilters(entry)) {
            ProcessFile(m_strCurrentFile, std::move(event.info));
        }
        if (m_nTotalFiles % 5 == 0) {
            PostProgress();
        }
        if (m_nTotalFiles % kCacheFlushEvery == 0 && m_digestCache.IsOpen()) {
            m_digestCache.Flush();
        }
    };

    for (;;) {
        // Settle, in order, every file whose outcome is known, and let go of
        // each batch settled whole.
        while (!taken.empty()) {
            TakenBatch& front = taken.front();
            if (settleAt == front.batch->Size()) {
                foldersHeld -= front.batch->FolderCount();
                taken.pop_front();
                settleAt = 0;
                if (handBatch > 0) {
                    --handBatch;
                } else {
                    handAt = 0;
                }
                continue;
            }
            if (handed == settled) {
                break;
            }
            const mollwick::ContentSieve::Ticket ticket = front.tickets[settleAt];
            if (ticket != kNotSieved && !stopped && !m_bStop.load(std::memory_order_relaxed) &&
                !m_sieve.Ready(ticket)) {
                break;
            }
            settle(front, settleAt++);
            ++settled;
        }
        // Hand over more while there is room ahead.
        if (ahead == kSieveAhead && m_sieve.MetLongFile()) {
            ahead = kSieveAheadOfLongFiles;
        }
        if (handed - settled < ahead) {
            if (handed < listed) {
                if (handAt == taken[handBatch].batch->Size()) {
                    ++handBatch;
                    handAt = 0;
                }
                handOver(taken[handBatch], handAt++);
                ++handed;
                continue;
            }
            // The next batch waits while those taken hold their share of
            // descriptors, and one is always taken.
            if (!walkEnded && (taken.empty() || foldersHeld < foldersAllowed)) {
                if (std::shared_ptr<mollwick::ScanBatch> batch = walker.Next()) {
                    listed += batch->Size();
                    foldersHeld += batch->FolderCount();
                    std::vector<mollwick::ContentSieve::Ticket> tickets(batch->Size(), kNotSieved);
                    taken.push_back(TakenBatch{std::move(batch), std::move(tickets)});
                } else {
                    walkEnded = true;
                }
                continue;
            }
        }
        if (walkEnded && settled == listed) {
            break;
        }
        // The next file to settle waits for its reading: help with it, or
        // with any other.
        m_sieve.Work();
    }
}
