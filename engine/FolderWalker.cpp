#include "engine/FolderWalker.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <system_error>
#include <thread>

#include "platform/DirectoryReader.h"
#include "platform/Paths.h"

namespace mollwick {

namespace {

// Events go over in batches, so the two threads meet once per batch, and the
// walk stays at most this many batches ahead of the worker. A batch holds the
// folders of its files open, so that bounds the descriptors in use too: at
// most some (kBatchesAhead + 2) * kFoldersPerBatch.
constexpr std::size_t kBatchSize = 256;
constexpr std::size_t kFoldersPerBatch = 8;
constexpr std::size_t kBatchesAhead = 4;
// Details the walk reads ahead before it looks again for room to list.
constexpr std::size_t kReadAheadStep = 32;
constexpr auto kDetails = mollwick::DirectoryReader::Details::DeferForRegularFiles;

}  // namespace

ScanBatch::ScanBatch(std::vector<ScanEvent> events, Folders folders)
    : m_events(std::move(events)),
      m_folders(std::move(folders)),
      m_state(std::make_unique<std::atomic<std::uint8_t>[]>(m_events.size())) {
    for (std::size_t i = 0; i < m_events.size(); ++i) {
        m_state[i].store(m_events[i].info.detailsDeferred ? kDeferred : kSettled,
                         std::memory_order_relaxed);
    }
}

bool ScanBatch::Claim(std::size_t i) {
    std::uint8_t expected = kDeferred;
    return m_state[i].compare_exchange_strong(expected, kReading, std::memory_order_acquire,
                                              std::memory_order_relaxed);
}

void ScanBatch::Read(std::size_t i) {
    m_events[i].folder->handle->ReadDeferredDetails(m_events[i].info);
    m_state[i].store(kSettled, std::memory_order_release);
}

ScanEvent& ScanBatch::Settled(std::size_t i) {
    if (m_state[i].load(std::memory_order_acquire) != kSettled) {
        if (Claim(i)) {
            Read(i);
        } else {
            // The walk is reading this one: one stat, a few microseconds.
            while (m_state[i].load(std::memory_order_acquire) != kSettled) {
                std::this_thread::yield();
            }
        }
    }
    return m_events[i];
}

bool ScanBatch::ReadAhead(std::size_t count) {
    for (; count > 0 && m_readAhead < m_events.size(); ++m_readAhead) {
        if (Claim(m_readAhead)) {
            Read(m_readAhead);
            --count;
        }
    }
    return HasMoreToReadAhead();
}

std::string FormatScanError(const std::string& folder, int error) {
    // "%s.. Err n° %u"
    return "Error handle while searching on path " + folder + ".. Err n\u00B0 " +
           std::to_string(static_cast<unsigned>(error));
}

namespace {
std::atomic<bool> g_threadStartFails{false};
}  // namespace

void mollwick::testing::SetWalkThreadStartFails(bool fails) {
    g_threadStartFails = fails;
}

FolderWalker::FolderWalker(std::vector<std::string> folders, bool subfolders, bool hidden,
                           bool followLinks, mollwick::SearchFilters filters)
    : m_folders(std::move(folders)),
      m_subfolders(subfolders),
      m_hidden(hidden),
      m_followLinks(followLinks),
      m_filters(std::move(filters)) {
    int error = EAGAIN;
    try {
        if (!g_threadStartFails.load()) {
            m_thread = std::thread(&FolderWalker::Run, this);
            return;
        }
    } catch (const std::system_error& failure) {
        error = failure.code().value();
    }
    // No thread for the listing (a process limit): every source folder says
    // so as one that cannot be listed would, and the search ends.
    for (const std::string& folder : m_folders) {
        ScanEvent event;
        event.kind = ScanEvent::Kind::Error;
        event.info.name =
            FormatScanError(folder.empty() || folder.back() != '/' ? folder + '/' : folder, error);
        event.topLevelFolder = true;
        Emit(std::move(event));
    }
    Flush();
    std::lock_guard lock(m_mutex);
    m_finished = true;
}

FolderWalker::~FolderWalker() {
    m_stop = true;
    {
        std::lock_guard lock(m_mutex);
        m_abandoned = true;
        m_ready.clear();
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void FolderWalker::Stop() {
    m_stop = true;
}

std::shared_ptr<ScanBatch> FolderWalker::Next() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_ready.empty() || m_finished; });
    if (m_ready.empty()) {
        return nullptr;
    }
    std::shared_ptr<ScanBatch> batch = std::move(m_ready.front());
    m_ready.pop_front();
    lock.unlock();
    m_changed.notify_all();  // room for the walk again
    return batch;
}

void FolderWalker::Run() {
    for (const std::string& folder : m_folders) {
        const std::string path = folder.empty() || folder.back() != '/' ? folder + '/' : folder;
        mollwick::DirectoryReader listing(mollwick::SystemPath(folder), kDetails);
        const Within within{path.size(), listing.Device(),
                            listing.Error() == 0 &&
                                m_filters.IsUnderProtected(listing.Folder()->Descriptor(), folder)};
        Walk(path, std::move(listing), true, within);
    }
    Flush();
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_changed.notify_all();
    ReadAheadUntilTaken();
}

std::shared_ptr<ScanBatch> FolderWalker::NewestToReadAhead() {
    if (m_stop.load(std::memory_order_relaxed)) {
        return nullptr;  // the worker reads nothing more
    }
    for (auto batch = m_ready.rbegin(); batch != m_ready.rend(); ++batch) {
        if ((*batch)->HasMoreToReadAhead()) {
            return *batch;
        }
    }
    return nullptr;
}

void FolderWalker::ReadAheadUntilTaken() {
    for (;;) {
        std::shared_ptr<ScanBatch> batch;
        {
            std::lock_guard lock(m_mutex);
            if (m_abandoned || !(batch = NewestToReadAhead())) {
                return;
            }
        }
        batch->ReadAhead(kReadAheadStep);
    }
}

void FolderWalker::Emit(ScanEvent event, const std::shared_ptr<const ListedFolder>& folder) {
    if (folder) {
        if (m_fillingFolders.empty() || m_fillingFolders.back() != folder) {
            m_fillingFolders.push_back(folder);
        }
        event.folder = folder.get();
    }
    m_filling.push_back(std::move(event));
    if (m_filling.size() >= kBatchSize || m_fillingFolders.size() >= kFoldersPerBatch) {
        Flush();
    }
}

void FolderWalker::Flush() {
    if (m_filling.empty()) {
        return;
    }
    // A batch cut short by its folders keeps only the room its events take,
    // since the worker may hold many while their files are read.
    std::vector<ScanEvent> events;
    events.reserve(m_filling.size());
    std::move(m_filling.begin(), m_filling.end(), std::back_inserter(events));
    m_filling.clear();
    auto batch = std::make_shared<ScanBatch>(std::move(events), std::move(m_fillingFolders));
    m_fillingFolders.clear();
    std::unique_lock lock(m_mutex);
    while (m_ready.size() >= kBatchesAhead && !m_abandoned) {
        // No room to list further: read details ahead of the worker meanwhile.
        if (std::shared_ptr<ScanBatch> ahead = NewestToReadAhead()) {
            lock.unlock();
            ahead->ReadAhead(kReadAheadStep);
            lock.lock();
        } else {
            m_changed.wait(lock);
        }
    }
    if (!m_abandoned) {
        m_ready.push_back(std::move(batch));
    }
    lock.unlock();
    m_changed.notify_all();
}

bool FolderWalker::MayEnter(const mollwick::DirectoryReader& listing,
                            const mollwick::FileInfo& entry, dev_t device) const {
    if (m_filters.Excludes(entry.name)) {
        return false;
    }
    if (!m_filters.oneFileSystem) {
        return true;
    }
    // Looked at without entering it: an automounted folder is not mounted
    // only to be passed over.
    struct stat st {};
    const int flags = AT_NO_AUTOMOUNT | (entry.isSymlink ? 0 : AT_SYMLINK_NOFOLLOW);
    return ::fstatat(listing.Folder()->Descriptor(), entry.name.c_str(), &st, flags) == 0 &&
           st.st_dev == device;
}

void FolderWalker::Walk(const std::string& folder, mollwick::DirectoryReader&& listing,
                        bool topLevel, Within within) {
    if (listing.Error() != 0) {
        ScanEvent error;
        error.kind = ScanEvent::Kind::Error;
        error.info.name = FormatScanError(folder, listing.Error());
        error.topLevelFolder = topLevel;
        Emit(std::move(error));
        return;
    }
    // A folder reached a second time (listed twice, nested in another source,
    // or through a link, cycles included) is not walked again, so no file is
    // ever filed twice.
    if (!m_entered.emplace(listing.Device(), listing.Inode()).second) {
        return;
    }
    // The files share the folder's path, and the batches holding them keep it
    // open for the details still to read.
    within.isProtected =
        within.isProtected || m_filters.IsProtected(listing.Device(), listing.Inode());
    const auto listed = std::make_shared<const ListedFolder>(
        ListedFolder{folder, listing.Folder(), within.rootLength, within.isProtected});
    mollwick::FileInfo entry;
    while (!m_stop.load(std::memory_order_relaxed) && listing.Next(entry)) {
        if (entry.name == "." || entry.name == "..") {
            continue;
        }
        if (entry.isHidden && !m_hidden) {
            continue;
        }
        if (entry.isFolder && (!entry.isSymlink || m_followLinks)) {
            if (m_subfolders && MayEnter(listing, entry, within.device)) {
                // Straight to the subfolder: its name may hold a line break,
                // which the source list would read as two folders. A folder
                // entered through a link is opened as the link says, by the
                // walk and by any later action alike.
                const std::string path = folder + entry.name + '/';
                Walk(path,
                     mollwick::DirectoryReader(*listing.Folder(), entry.name, kDetails,
                                               entry.isSymlink),
                     false,
                     Within{entry.isSymlink ? path.size() : within.rootLength, within.device,
                            within.isProtected});
            }
            continue;
        }
        ScanEvent file;
        file.info = std::move(entry);
        Emit(std::move(file), listed);
        entry = mollwick::FileInfo{};
    }
}

}  // namespace mollwick
