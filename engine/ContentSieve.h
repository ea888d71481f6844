#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "digest/Sha1Context.h"
#include "engine/DigestCache.h"
#include "engine/FolderWalker.h"
#include "engine/ResultModel.h"
#include "platform/FileReader.h"

namespace mollwick {

// Reads only what a search by content must read. A file whose size no other
// file has is never opened; files of one size are told apart by the digest of
// their first block; only files that share size and first block are read in
// full, and then one SHA-1 per distinct content is enough: a further file is
// compared byte for byte with the first file of each content met before. Every
// file that has a twin reaches the results with the same key and in the same
// order as a full read of every file would give, at the moment its first twin
// is found.
//
// The worker hands the files over in scan order (Submit) and takes each one's
// outcome back in the same order (Settle), filing what it says; meanwhile a
// helper thread, and the worker whenever it would otherwise wait, read, hash and
// compare. Files of different sizes or first blocks never wait for each other;
// the files of one size and first block are taken one after another in scan
// order, so every outcome is the one a single thread taking them in turn would
// reach. The first compare in a class is a job that hashes as it compares:
// the content's key comes with it, and where the two files part, the file is
// hashed on from the state their common pieces left. A key needed later is a
// job too, begun where the file parts from a content hashed before. A thread
// takes two jobs at a time and hashes what both read side by side, and the
// classes of long files go first, so that their long reads end beside the
// rest. Only the worker files results.
//
// With a digest cache, a file is looked up before it is read, and what was
// learnt is stored.
class ContentSieve {
public:
    // Receives each confirmed file with its key, in the order the scan found them.
    using FileFunction = std::function<void(const Digest& key, std::unique_ptr<CFileRecord>)>;
    // Hears of a file left out because it could not be read: its path and
    // the errno, or 0 when its length was not the listed one.
    using UnreadableFunction = std::function<void(const std::string& path, int error)>;
    using Ticket = std::uint32_t;

    static constexpr std::uint64_t kFirstBlockSize = 4096;
    // Files are compared and hashed in pieces of this size: small enough that
    // the two pieces in hand stay in the core's own cache.
    static constexpr std::size_t kPieceSize = 128 * 1024;

    // Reading, hashing and comparing look at stop between pieces of a file; a
    // file whose reading a stop cut short is not filed, nor is any file after
    // it, as if the stop had come just before it.
    ContentSieve(CSha1Context& sha1, const std::atomic<bool>& stop);
    ~ContentSieve();
    ContentSieve(const ContentSieve&) = delete;
    ContentSieve& operator=(const ContentSieve&) = delete;

    // Starts a search: a helper thread when one can be started (else the
    // worker does all the work), and the cache when not null. searchStart is
    // when the walk began: files changed since shortly before it are not
    // stored, since a change within the same tick of the clock would not show.
    void Begin(mollwick::DigestCache* cache, std::time_t searchStart);
    // Takes one file that passed the filter, in scan order.
    Ticket Submit(const ListedFolder& folder, const mollwick::FileInfo& info);
    // Whether a file handed over since Begin is long enough for its reading
    // to go before the others'.
    bool MetLongFile() const { return m_metLongFile; }
    // Whether the outcome of the oldest file not yet settled is known.
    bool Ready(Ticket ticket);
    // Files what the outcome of ticket (the oldest not settled) says, waiting
    // for it and working meanwhile, and tells of the files its turn could not
    // read. False when a stop cut its reading short: then it files and tells
    // nothing, and nothing after it must be filed either.
    bool Settle(Ticket ticket, const FileFunction& file, const UnreadableFunction& unreadable);
    // Does one piece of the work waiting, or waits for the helper to finish
    // one; false when there was nothing to do or wait for.
    bool Work();
    // Ends the search: the helper goes, files still alone are forgotten, and
    // what was learnt goes to the cache.
    void End();

    // Test seams: the helper thread fails to start, as under a process limit;
    // the search's clock runs ahead, so that files written just now count as
    // settled enough to be remembered; every first look waits for the disk.
    static void FailHelperStartForTesting(bool fail);
    static void ShiftClockForTesting(std::time_t seconds);
    static void LooksFromDiskForTesting(bool fromDisk);

private:
    enum class Read { Ok, Failed, Cut };
    static constexpr std::uint32_t kNoEntry = ~std::uint32_t{0};

    // A folder the files met so far are in.
    struct Folder {
        FolderText text;
        std::weak_ptr<const mollwick::FolderHandle> handle;  // open while its batch lives
        bool isProtected = false;
    };
    // A file handed over; kept while it is alone (it may have a twin yet) or
    // stands for a content others are compared with.
    struct Entry {
        const Folder* folder = nullptr;
        const char* name = nullptr;  // in m_names
        std::uint64_t size = 0;
        std::int64_t modifiedNs = 0;
        std::int64_t changedNs = 0;
        dev_t device = 0;
        ino_t inode = 0;
        bool otherNames = false;  // more than one hard link
        bool cacheable = false;   // its digests may be looked up and stored
        bool rep = false;         // stands for a content of its class
    };
    // The names of the files handed over, one after another in large blocks:
    // most files of a search are never filed, and their names cost no more
    // than their bytes.
    class Names {
    public:
        const char* Keep(const std::string& name);
        void Clear();

    private:
        static constexpr std::size_t kBlock = 64 * 1024;
        std::vector<std::unique_ptr<char[]>> m_blocks;
        std::size_t m_used = kBlock;
    };
    // One content of a class of large files, and the file that stands for it.
    struct Rep {
        std::uint32_t entry;
        const Entry* file;
        bool hashed = false;
        Digest key{};
        bool filed = false;     // its file is in the results
        bool keying = false;    // its key is being computed for the turn in hand
        Read keyed = Read::Ok;  // how that went
        int keyError = 0;
        // The hash's state after each whole piece of the file: a file that
        // begins with the same pieces is hashed on from there.
        std::vector<CSha1Context::Midstate> marks;
    };
    // Another name of a file filed already: no need to read it.
    struct KnownFile {
        dev_t device;
        ino_t inode;
        std::uint64_t size;
        std::int64_t modifiedNs;
        Digest key;
    };
    // A file whose turn in its class of large files has come.
    struct Member {
        std::uint32_t entry;
        const Entry* file;
        Ticket ticket;  // the turn it is part of
        bool own;       // its own turn (else the turn of a later file of its size)
        bool known;     // its whole digest came from the cache
        bool computed;  // its first block was read now
        Digest whole;
    };
    // The keys of a file and the content it is compared with, learnt on the
    // way when both were read to their listed ends: the content's, and the
    // file's when the two differ; with the hash's state after each whole piece
    // of each.
    struct Keys {
        bool hasRep = false;
        bool hasSelf = false;
        Digest rep{};
        Digest self{};
        std::vector<CSha1Context::Midstate> repMarks;
        std::vector<CSha1Context::Midstate> selfMarks;
    };
    // What a file's turn in its class knows so far; kept in the class while
    // the turn waits for keys.
    struct Turn {
        Member member;
        std::vector<std::uint32_t> dropped;  // contents whose file can no longer be read
        bool becameRep = false;
        bool dropSelf = false;  // the file cannot be read: it goes
        bool hasKey = false;
        Digest key{};
        // What comes once the keys asked for are in.
        enum class Next : std::uint8_t {
            Compare,
            Compared,
            JoinRep,
            NewContent
        } next = Next::Compare;
        // JoinRep: the content the file is equal to; Compared: the one it was
        // compared with.
        std::size_t rep = 0;
        // Compared: how the compare went.
        Read compared = Read::Ok;
        bool same = false;
        std::uint64_t sharedWithRep = 0;
        Keys keys;
        bool keyingSelf = false;
        Read selfKeyed = Read::Ok;
        int selfError = 0;
        int keysDue = 0;
        std::vector<std::pair<std::string, int>> unreadable;  // path, errno
        // How many bytes, in whole pieces, the file was found to share with
        // each content it was compared with (by the content's entry).
        std::vector<std::pair<std::uint32_t, std::uint64_t>> shared;
        std::vector<CSha1Context::Midstate> selfMarks;  // of its own hash
    };
    struct LargeClass;
    // What a paused turn waits for: the key of one of its class's contents,
    // or of the file whose turn it is; or the compare of the file with the
    // only content of its class, which gives the keys of both. Jobs are done
    // two at a time on a thread, and what both read is hashed side by side.
    struct HashJob {
        const Entry* file;
        LargeClass* cls;
        int rep;        // index into cls->reps, or kSelf
        Ticket ticket;  // of the turn, for the order of work
        // Hashing starts this far into the file, from this state.
        std::uint64_t from = 0;
        CSha1Context::Midstate state{};
        // Or the file is compared with this one, a content's, and the two
        // are hashed as they are read (rep is then the content's index).
        const Entry* other = nullptr;
    };
    static constexpr int kSelf = -1;
    // Files of one size above the first block, and one first block.
    struct LargeClass {
        std::uint64_t size = 0;
        Digest firstBlock{};
        // Under the mutex: the files whose turn is due, from waitingHead on (a
        // vector, since most classes hold a few files and a deque's first
        // block is larger than all of them).
        std::vector<Member> waiting;
        std::size_t waitingHead = 0;
        bool Waiting() const { return waitingHead < waiting.size(); }
        bool running = false;  // under the mutex: queued or being worked on
        // Only the thread working on the class touches these.
        std::vector<Rep> reps;
        std::vector<KnownFile> known;
        bool hashMode = false;
        std::unique_ptr<Turn> paused;  // the turn waiting for keys, if any
    };
    // What settling a file files.
    struct Outcome {
        enum State : std::uint8_t { Waiting, Decided, Cut };
        State state = Waiting;
        bool self = false;               // the file itself is filed
        std::uint32_t first = kNoEntry;  // an earlier file filed just before it
        std::uint32_t entry = kNoEntry;  // the file's entry, while it has one
        Digest key{};
        std::vector<std::pair<std::string, int>> unreadable;  // path, errno
    };
    // A first block to learn.
    struct Look {
        std::uint32_t entry;
        Ticket ticket;  // the turn it is part of
        bool own;       // its own turn (else the turn of a later file of its size)
        enum State : std::uint8_t { Queued, Running, Done } state = Queued;
        Read result = Read::Failed;
        int error = 0;          // the errno of a failed read, or 0
        bool computed = false;  // read now, not found in the cache
        bool known = false;     // the cache also knew the whole digest
        Digest firstBlock{};
        Digest whole{};
    };
    // What each working thread needs of its own.
    struct Reader {
        Reader(CSha1Context& context, const std::atomic<bool>& flag) : sha1(context), stop(flag) {}
        CSha1Context& sha1;
        CSha1Context second;  // for a second file hashed alongside
        CSha1Context third;   // for the contents two compares hash
        CSha1Context fourth;
        const std::atomic<bool>& stop;
        std::unique_ptr<std::uint8_t[]> a;
        std::unique_ptr<std::uint8_t[]> b;
        std::unique_ptr<std::uint8_t[]> c;  // a compare's second file
        std::unique_ptr<std::uint8_t[]> d;
        bool Stopped() const { return stop.load(std::memory_order_relaxed); }
        void Buffers();
        void CompareBuffers();
    };

    // Entries (under the mutex, but for the fields a thread reads while it
    // works on a file the entry of which no one may free meanwhile).
    std::uint32_t NewEntry();
    Entry& At(std::uint32_t entry) { return m_entries[entry >> kChunkBits][entry & kChunkMask]; }
    void FreeEntry(std::uint32_t entry);
    std::string PathOf(const Entry& entry) const;
    mollwick::FileReader Open(const Entry& entry) const;
    mollwick::FileIdentity StateOf(const Entry& entry) const;

    // The reads, on whichever thread works.
    // opened: the file, when open already.
    Read FirstBlock(Reader& reader, const Entry& entry, Digest& digest, int& error,
                    mollwick::FileReader* opened = nullptr);
    // shared: how many bytes, in whole pieces, the two begin with alike.
    Read Same(Reader& reader, const Entry& a, const Entry& b, bool& same, std::uint64_t& shared);

    // Work (mutex held on entry and on return; released while reading).
    bool RunOne(std::unique_lock<std::mutex>& lock, Reader& reader);
    // Looks are taken a few at a time; more while they wait for the disk.
    static constexpr std::size_t kLooksAtOnce = 8;
    static constexpr std::size_t kLooksAtOnceFromDisk = 32;
    bool m_looksFromDisk = false;  // under the mutex: the last looks waited for it
    static constexpr std::uint64_t kOpenAheadLimit = 1024;  // descriptors
    bool m_mayOpenAhead = false;
    void RunLooks(std::unique_lock<std::mutex>& lock, Reader& reader);
    void RunClass(std::unique_lock<std::mutex>& lock, Reader& reader, LargeClass& cls);
    // Classifies the looks done, in scan order (ClassifyOne: true when it
    // queued a class turn).
    void Classify();
    bool ClassifyOne(const Look& look);
    // Takes a file's turn in its class as far as it goes without waiting for
    // a key; false when it waits (jobs then holds the keys to compute).
    bool Advance(Reader& reader, LargeClass& cls, Turn& turn, Outcome& outcome,
                 std::vector<HashJob>& jobs);
    Outcome Join(LargeClass& cls, Rep& rep, const Entry& file, Outcome outcome);
    // Does one or two jobs, hashing side by side what both read.
    void RunHashes(std::unique_lock<std::mutex>& lock, Reader& reader);
    void KeyDone(const HashJob& job, Read result, const Digest& key, int error,
                 std::vector<CSha1Context::Midstate> marks);
    void CompareDone(const HashJob& job, Read result, bool same, std::uint64_t shared, Keys keys);
    void JobDone(LargeClass& cls);
    // The file's own key: hashed from the furthest state a content it shares
    // its first pieces with has kept.
    void AskSelfKey(LargeClass& cls, Turn& turn, std::vector<HashJob>& jobs);
    static Ticket TicketOf(const LargeClass& cls);
    void Remember(const Entry& entry, const Digest& firstBlock, const Digest* whole);
    Outcome& OutcomeOf(Ticket ticket) { return m_outcomes[ticket - m_firstTicket]; }

    void HelperLoop();
    void StopHelper();

    CSha1Context& m_sha1;
    const std::atomic<bool>& m_stop;
    Reader m_workerReader;

    std::mutex m_mutex;
    std::condition_variable m_workQueued;  // the helper waits here
    std::condition_variable m_workDone;    // the worker waits here
    bool m_quit = false;
    std::thread m_helper;
    int m_running = 0;  // pieces of work being done now
    // Places free beside the files a thread hashes now: a key asked for goes
    // there, hashed two side by side in little more time than one, unless
    // more are waiting than places free.
    std::size_t m_freeHashPlaces = 0;

    bool m_metLongFile = false;  // worker only
    mollwick::DigestCache* m_cache = nullptr;
    std::int64_t m_storeBeforeNs = 0;  // files changed since are not stored

    static constexpr std::uint32_t kChunkBits = 12;
    static constexpr std::uint32_t kChunkMask = (1u << kChunkBits) - 1;
    std::vector<std::unique_ptr<Entry[]>> m_entries;
    std::uint32_t m_entryCount = 0;
    std::vector<std::uint32_t> m_freeEntries;
    std::vector<std::unique_ptr<Folder>> m_folders;
    std::unordered_map<dev_t, bool> m_trustedDevices;  // worker only

    // Files filed so far that have other names, by device and inode: another
    // name listed alike is filed with no reading at all.
    struct FiledFile {
        std::uint64_t size;
        std::int64_t modifiedNs;
        Digest key;
    };
    struct InodeHash {
        std::size_t operator()(const std::pair<dev_t, ino_t>& file) const {
            return std::hash<ino_t>()(file.second) ^ (std::hash<dev_t>()(file.first) << 1);
        }
    };
    std::unordered_map<std::pair<dev_t, ino_t>, FiledFile, InodeHash> m_filedByInode;
    void NoteFiled(const Entry& entry, const Digest& key);

    // Sizes: the file alone with it so far, or kShared.
    static constexpr std::uint32_t kShared = kNoEntry - 1;
    std::unordered_map<std::uint64_t, std::uint32_t> m_sizes;

    // Classes by size and first block. A class of small files (whose first
    // block is all of them) needs no more reading: it holds the file alone in
    // it, or kFiled once its content is in the results. A class of larger
    // files is a LargeClass.
    struct ClassKey {
        std::uint64_t size;
        Digest firstBlock;
        bool operator==(const ClassKey&) const = default;
    };
    struct ClassKeyHash {
        std::size_t operator()(const ClassKey& key) const;
    };
    static constexpr std::uint32_t kFiled = kNoEntry - 1;
    // The classes of small files, one slot each: a search of many small files
    // has about as many classes as files.
    class SmallClasses {
    public:
        // The slot of the class; created (holding kNoEntry) when new.
        std::uint32_t& Find(std::uint16_t size, const Digest& firstBlock, bool& created);
        void Clear();

    private:
        struct Slot {
            Digest firstBlock;
            std::uint16_t size;
            std::uint16_t used;
            std::uint32_t value;
        };
        std::size_t SlotOf(std::uint16_t size, const Digest& firstBlock) const;
        void Grow();
        std::vector<Slot> m_slots;
        std::size_t m_count = 0;
    };
    SmallClasses m_smallClasses;
    Names m_names;
    std::unordered_map<ClassKey, std::unique_ptr<LargeClass>, ClassKeyHash> m_largeClasses;

    Ticket m_firstTicket = 0;  // the oldest not settled
    std::deque<Outcome> m_outcomes;
    std::deque<Look> m_looks;  // in scan order; classified from the front
    std::size_t m_lookBase = 0;
    std::size_t m_nextLook = 0;  // the first look still queued (index into m_looks)
    // Classes whose turn is due: of files this long or longer, taken first;
    // of the others, the oldest first.
    static constexpr std::uint64_t kLongRead = 1 << 20;
    std::deque<LargeClass*> m_runnableLong;
    std::deque<LargeClass*> m_runnable;
    void QueueClass(LargeClass& cls);
    std::deque<HashJob> m_hashes;  // the jobs of long files first
};

}  // namespace mollwick
