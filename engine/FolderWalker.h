#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/SearchFilters.h"
#include "platform/DirectoryReader.h"
#include "platform/FileInfo.h"

namespace mollwick {

// A folder being listed: its path, ending in "/", and the open folder the
// deferred details of its files are read relative to.
struct ListedFolder {
    std::string path;
    std::shared_ptr<const mollwick::FolderHandle> handle;
    // How much of path is opened as given, links and all: the source folder,
    // or a folder entered through a link when links are followed.
    std::size_t rootLength = 0;
    // It, or a folder it lies in, is protected from every action.
    bool isProtected = false;
};

// One thing the walk met, in the order a depth-first walk meets it.
struct ScanEvent {
    enum class Kind : std::uint8_t { File, Error };
    mollwick::FileInfo info;  // a file; for an error, only info.name, which holds its text
    // A file's folder; its batch holds it.
    const ListedFolder* folder = nullptr;
    Kind kind = Kind::File;
    bool topLevelFolder = false;  // an error of a folder of the source list

    std::string FullPath() const { return folder->path + info.name; }
};

// Events handed over together. A regular file is listed by name and kind
// only; its size, time and identity are read later, by whichever thread comes
// to it first: the walk, while it waits for room, reads them from the newest
// batch back, and the worker reads the ones it reaches first. Reading them is
// most of the cost of a walk, and so both cores share it.
class ScanBatch {
public:
    using Folders = std::vector<std::shared_ptr<const ListedFolder>>;
    ScanBatch(std::vector<ScanEvent> events, Folders folders);
    ScanBatch(const ScanBatch&) = delete;
    ScanBatch& operator=(const ScanBatch&) = delete;

    std::size_t Size() const { return m_events.size(); }
    // The folders it holds open.
    std::size_t FolderCount() const { return m_folders.size(); }
    bool IsFile(std::size_t i) const { return m_events[i].kind == ScanEvent::Kind::File; }
    // Event i with its details read: here, unless the walk has begun them, in
    // which case this waits the moment that takes.
    ScanEvent& Settled(std::size_t i);
    // The walk's side (one thread only): reads up to count details not begun
    // yet, from where it left off, and whether any are left after that.
    bool ReadAhead(std::size_t count);
    bool HasMoreToReadAhead() const { return m_readAhead < m_events.size(); }

private:
    enum State : std::uint8_t { kSettled, kDeferred, kReading };
    bool Claim(std::size_t i);
    void Read(std::size_t i);

    std::vector<ScanEvent> m_events;
    Folders m_folders;  // open while the batch lives
    std::unique_ptr<std::atomic<std::uint8_t>[]> m_state;
    std::size_t m_readAhead = 0;  // walk thread only
};

// Lists the folders of a search on a thread of its own, ahead of the worker,
// which takes the events in order and does everything else: the two cores
// then share the listing and the reading. The walk applies the hidden-entry
// and subfolder rules and enters no folder twice; it opens no file. A link to
// a folder is not entered unless followLinks is set: it is handed over like a
// link to a file, counted and never filed. A source folder given as a link is
// entered all the same. The filters' folder rules apply here too: an excluded
// folder, or one on another file system with oneFileSystem, is not entered.
class FolderWalker {
public:
    FolderWalker(std::vector<std::string> folders, bool subfolders, bool hidden,
                 bool followLinks = false, mollwick::SearchFilters filters = {});
    ~FolderWalker();  // stops the walk and waits for its thread
    FolderWalker(const FolderWalker&) = delete;
    FolderWalker& operator=(const FolderWalker&) = delete;

    // The next events, or null once the walk is over and every event has been
    // taken. Take each event through Settled.
    std::shared_ptr<ScanBatch> Next();
    // Stops the walk: no further folder is entered; the folders of the source
    // list not begun yet are still opened, and the ones that cannot be listed
    // still yield their error, as a walk on the worker itself would.
    void Stop();

private:
    void Run();
    // Walks the folder listing lists, whose path (ending in "/") is folder.
    struct Within {
        std::size_t rootLength;  // of the folder's path, opened as given
        dev_t device;            // of its source folder
        bool isProtected;        // a folder it lies in is protected
    };
    void Walk(const std::string& folder, mollwick::DirectoryReader&& listing, bool topLevel,
              Within within);
    // Whether the subfolder name of the folder listing lists may be entered.
    bool MayEnter(const mollwick::DirectoryReader& listing, const mollwick::FileInfo& entry,
                  dev_t device) const;
    void Emit(ScanEvent event, const std::shared_ptr<const ListedFolder>& folder = nullptr);
    void Flush();
    // The newest batch handed over that still has details to read (mutex held).
    std::shared_ptr<ScanBatch> NewestToReadAhead();
    // While the worker takes what is ready: read details ahead of it.
    void ReadAheadUntilTaken();

    const std::vector<std::string> m_folders;
    const bool m_subfolders;
    const bool m_hidden;
    const bool m_followLinks;
    const mollwick::SearchFilters m_filters;
    std::atomic<bool> m_stop{false};
    std::set<std::pair<dev_t, ino_t>> m_entered;  // walker thread only
    std::vector<ScanEvent> m_filling;             // walker thread only
    ScanBatch::Folders m_fillingFolders;          // walker thread only

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<ScanBatch>> m_ready;
    bool m_finished = false;
    bool m_abandoned = false;  // the reader is gone: drop the rest

    std::thread m_thread;
};

// The text of a folder that cannot be listed: the folder (ending in "/") and
// the errno.
std::string FormatScanError(const std::string& folder, int error);

}  // namespace mollwick

namespace mollwick::testing {
// Makes the next walks find that their listing thread cannot be started.
void SetWalkThreadStartFails(bool fails);
}  // namespace mollwick::testing
