#include "engine/ContentSieve.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>

#include "platform/FileReader.h"
#include "platform/LocalTime.h"

namespace mollwick {

namespace {

// A file is compared with at most this many contents of its class; a class
// of more contents hashes each new file instead, and its key says which
// content it is: one read per file, never one per content and file.
constexpr std::size_t kMaxCompared = 3;
// A change within this long of a file's recorded times may not have moved them.
constexpr std::int64_t kSettleNs = 2'000'000'000;

std::atomic<bool> g_failHelperStart{false};
std::atomic<bool> g_looksFromDisk{false};
std::atomic<std::time_t> g_clockShift{0};

// File systems whose inode numbers stay with their files and whose status
// change time the system keeps to the nanosecond: only there does a file's
// recorded state say that its content is unchanged. FAT and exFAT number their
// inodes afresh at every mount and have no status change time of their own;
// network and FUSE file systems promise neither.
bool KeepsFileStates(long type) {
    switch (static_cast<unsigned long>(type)) {
        case EXT4_SUPER_MAGIC:  // also ext2 and ext3
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case F2FS_SUPER_MAGIC:
        case OVERLAYFS_SUPER_MAGIC:
        case REISERFS_SUPER_MAGIC:
        case 0x2FC12FC1:  // ZFS
        case 0xCA451A4E:  // bcachefs
        case 0x3153464A:  // JFS
        case 0x3434:      // NILFS
            return true;
        default:
            return false;
    }
}

}  // namespace

void ContentSieve::FailHelperStartForTesting(bool fail) {
    g_failHelperStart = fail;
}

void ContentSieve::LooksFromDiskForTesting(bool fromDisk) {
    g_looksFromDisk = fromDisk;
}

void ContentSieve::ShiftClockForTesting(std::time_t seconds) {
    g_clockShift = seconds;
}

ContentSieve::ContentSieve(CSha1Context& sha1, const std::atomic<bool>& stop)
    : m_sha1(sha1), m_stop(stop), m_workerReader(sha1, stop) {}

ContentSieve::~ContentSieve() {
    StopHelper();
}

std::size_t ContentSieve::ClassKeyHash::operator()(const ClassKey& key) const {
    // The digest is as good as random already.
    std::uint64_t word = 0;
    std::memcpy(&word, key.firstBlock.bytes.data(), sizeof word);
    return static_cast<std::size_t>(word ^ (key.size * 0x9E3779B97F4A7C15ull));
}

void ContentSieve::Reader::Buffers() {
    if (!a) {
        a.reset(new std::uint8_t[kPieceSize]);
        b.reset(new std::uint8_t[kPieceSize]);
    }
}

void ContentSieve::Reader::CompareBuffers() {
    Buffers();
    if (!c) {
        c.reset(new std::uint8_t[kPieceSize]);
        d.reset(new std::uint8_t[kPieceSize]);
    }
}

// ---- The search's frame --------------------------------------------------------

void ContentSieve::Begin(mollwick::DigestCache* cache, std::time_t searchStart) {
    End();
    m_cache = cache != nullptr && cache->IsOpen() ? cache : nullptr;
    m_metLongFile = false;
    m_looksFromDisk = false;
    // Files opened ahead of their looks hold descriptors: only when there
    // are plenty.
    rlimit limit{};
    m_mayOpenAhead = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
                     (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kOpenAheadLimit);
    m_storeBeforeNs = std::int64_t{searchStart + g_clockShift.load()} * 1'000'000'000 - kSettleNs;
    m_quit = false;
    try {
        if (g_failHelperStart) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        m_helper = std::thread(&ContentSieve::HelperLoop, this);
    } catch (const std::system_error&) {
        // No second thread (a process limit): the worker does all the work.
    }
}

void ContentSieve::StopHelper() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_workQueued.notify_all();
    if (m_helper.joinable()) {
        m_helper.join();
    }
}

void ContentSieve::End() {
    StopHelper();
    // Nothing runs any more: a stop cut every piece of work short.
    m_entries.clear();
    m_entryCount = 0;
    m_freeEntries.clear();
    m_folders.clear();
    m_trustedDevices.clear();
    m_sizes.clear();
    m_filedByInode.clear();
    m_smallClasses.Clear();
    m_names.Clear();
    m_largeClasses.clear();
    m_firstTicket = 0;
    m_outcomes.clear();
    m_looks.clear();
    m_lookBase = 0;
    m_nextLook = 0;
    m_runnable.clear();
    m_runnableLong.clear();
    m_hashes.clear();
    m_running = 0;
    m_freeHashPlaces = 0;
    m_cache = nullptr;
}

// ---- Entries -------------------------------------------------------------------

const char* ContentSieve::Names::Keep(const std::string& name) {
    // A file name is at most NAME_MAX (255) bytes.
    const std::size_t size = name.size() + 1;
    if (m_used + size > kBlock) {
        // Not cleared: its pages come in as names are written.
        m_blocks.push_back(std::unique_ptr<char[]>(new char[kBlock]));
        m_used = 0;
    }
    char* kept = m_blocks.back().get() + m_used;
    std::memcpy(kept, name.c_str(), size);
    m_used += size;
    return kept;
}

void ContentSieve::Names::Clear() {
    m_blocks.clear();
    m_used = kBlock;
}

std::size_t ContentSieve::SmallClasses::SlotOf(std::uint16_t size, const Digest& firstBlock) const {
    // The digest is as good as random already.
    std::uint64_t word = 0;
    std::memcpy(&word, firstBlock.bytes.data(), sizeof word);
    return static_cast<std::size_t>((word ^ (std::uint64_t{size} * 0x9E3779B97F4A7C15ull)) >> 7) &
           (m_slots.size() - 1);
}

std::uint32_t& ContentSieve::SmallClasses::Find(std::uint16_t size, const Digest& firstBlock,
                                                bool& created) {
    if ((m_count + 1) * 8 > m_slots.size() * 7) {
        Grow();
    }
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = SlotOf(size, firstBlock);; i = (i + 1) & mask) {
        Slot& slot = m_slots[i];
        if (slot.used == 0) {
            slot = Slot{firstBlock, size, 1, kNoEntry};
            ++m_count;
            created = true;
            return slot.value;
        }
        if (slot.size == size && slot.firstBlock == firstBlock) {
            created = false;
            return slot.value;
        }
    }
}

void ContentSieve::SmallClasses::Grow() {
    std::vector<Slot> old(std::max<std::size_t>(1024, m_slots.size() * 2), Slot{});
    old.swap(m_slots);
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old) {
        if (slot.used != 0) {
            std::size_t i = SlotOf(slot.size, slot.firstBlock);
            while (m_slots[i].used != 0) {
                i = (i + 1) & mask;
            }
            m_slots[i] = slot;
        }
    }
}

void ContentSieve::SmallClasses::Clear() {
    std::vector<Slot>().swap(m_slots);
    m_count = 0;
}

std::uint32_t ContentSieve::NewEntry() {
    if (!m_freeEntries.empty()) {
        const std::uint32_t entry = m_freeEntries.back();
        m_freeEntries.pop_back();
        return entry;
    }
    if ((m_entryCount & kChunkMask) == 0) {
        m_entries.push_back(std::make_unique<Entry[]>(std::size_t{1} << kChunkBits));
    }
    return m_entryCount++;
}

void ContentSieve::FreeEntry(std::uint32_t entry) {
    Entry& slot = At(entry);
    slot.rep = false;
    m_freeEntries.push_back(entry);
}

std::string ContentSieve::PathOf(const Entry& entry) const {
    return entry.folder->text + entry.name;
}

mollwick::FileIdentity ContentSieve::StateOf(const Entry& entry) const {
    return {entry.device, entry.inode, entry.size, entry.modifiedNs, entry.changedNs};
}

// ---- Reading -------------------------------------------------------------------

// Opens relative to the file's folder while the walk still holds it open: one
// name to look up instead of a whole path.
mollwick::FileReader ContentSieve::Open(const Entry& entry) const {
    const std::shared_ptr<const mollwick::FolderHandle> folder = entry.folder->handle.lock();
    return folder ? mollwick::FileReader(folder->Descriptor(), entry.name,
                                         mollwick::FileReader::Kind::LengthKnown)
                  : mollwick::FileReader(PathOf(entry), mollwick::FileReader::Kind::LengthKnown);
}

// Small files are read whole for the first look, so their first-block digest
// is already their key.
ContentSieve::Read ContentSieve::FirstBlock(Reader& reader, const Entry& entry, Digest& digest,
                                            int& error, mollwick::FileReader* opened) {
    if (reader.Stopped()) {
        return Read::Cut;
    }
    mollwick::FileReader file =
        opened != nullptr && opened->IsOpen() ? std::move(*opened) : Open(entry);
    if (!file.IsOpen()) {
        error = errno;
        return Read::Failed;
    }
    std::uint8_t block[kFirstBlockSize + 1];
    // A failed read tells its errno; a length that is not the listed one, 0.
    errno = 0;
    if (entry.size <= kFirstBlockSize) {
        // A short read of a regular file is its end: one more byte than listed
        // tells a file that grew from one that did not.
        if (file.ReadOnce(block, entry.size + 1) != static_cast<ssize_t>(entry.size)) {
            error = errno;
            return Read::Failed;
        }
    } else if (file.Read(block, kFirstBlockSize) != static_cast<ssize_t>(kFirstBlockSize)) {
        error = errno;
        return Read::Failed;
    }
    reader.sha1.Begin();
    reader.sha1.AddBytes(block, static_cast<std::uint32_t>(std::min(entry.size, kFirstBlockSize)));
    reader.sha1.Finish();
    digest = reader.sha1.ResultDigest();
    return Read::Ok;
}

ContentSieve::Read ContentSieve::Same(Reader& reader, const Entry& a, const Entry& b, bool& same,
                                      std::uint64_t& shared) {
    same = false;
    shared = 0;
    if (reader.Stopped()) {
        return Read::Cut;
    }
    mollwick::FileReader fileA = Open(a);
    mollwick::FileReader fileB = Open(b);
    if (!fileA.IsOpen() || !fileB.IsOpen()) {
        return Read::Failed;
    }
    reader.Buffers();
    std::uint64_t total = 0;
    for (;;) {
        if (reader.Stopped()) {
            return Read::Cut;
        }
        const ssize_t n = fileA.Read(reader.a.get(), kPieceSize);
        const ssize_t m = fileB.Read(reader.b.get(), kPieceSize);
        if (n < 0 || n != m) {
            return Read::Ok;
        }
        const auto length = static_cast<std::uint32_t>(n);
        if (std::memcmp(reader.a.get(), reader.b.get(), length) != 0) {
            shared = total;  // the pieces before this one, all whole
            return Read::Ok;
        }
        total += length;
        if (total > a.size || total > b.size) {
            return Read::Ok;  // longer than listed: it changed under the search
        }
        if (length < kPieceSize) {
            same = total == a.size && total == b.size;
            return Read::Ok;
        }
    }
}

// ---- The worker's side -----------------------------------------------------------

ContentSieve::Ticket ContentSieve::Submit(const ListedFolder& folder,
                                          const mollwick::FileInfo& info) {
    bool cacheable = false;
    if (m_cache != nullptr) {
        auto [trusted, first] = m_trustedDevices.try_emplace(info.device, false);
        if (first) {
            struct statfs fs {};
            trusted->second =
                ::statfs((folder.path + info.name).c_str(), &fs) == 0 && KeepsFileStates(fs.f_type);
        }
        cacheable = trusted->second &&
                    mollwick::FileIdentity::ToNs(info.modified) < m_storeBeforeNs &&
                    mollwick::FileIdentity::ToNs(info.changed) < m_storeBeforeNs;
    }
    m_metLongFile = m_metLongFile || info.size >= kLongRead;
    std::unique_lock lock(m_mutex);
    if (m_folders.empty() || !m_folders.back()->text.SameText(folder.path, folder.rootLength)) {
        m_folders.push_back(std::make_unique<Folder>(
            Folder{FolderText(folder.path, folder.rootLength), folder.handle, folder.isProtected}));
    }
    const std::uint32_t entryIndex = NewEntry();
    Entry& entry = At(entryIndex);
    entry.name = m_names.Keep(info.name);
    entry.folder = m_folders.back().get();
    entry.size = info.size;
    entry.modifiedNs = mollwick::FileIdentity::ToNs(info.modified);
    entry.changedNs = mollwick::FileIdentity::ToNs(info.changed);
    entry.device = info.device;
    entry.inode = info.inode;
    entry.otherNames = info.hasOtherNames;
    entry.cacheable = cacheable;
    entry.rep = false;

    const Ticket ticket = m_firstTicket + static_cast<Ticket>(m_outcomes.size());
    Outcome& outcome = m_outcomes.emplace_back();
    outcome.entry = entryIndex;
    if (info.hasOtherNames) {
        const auto filed = m_filedByInode.find({info.device, info.inode});
        if (filed != m_filedByInode.end() && filed->second.size == info.size &&
            filed->second.modifiedNs == entry.modifiedNs) {
            // Still a regular file of its listed length, or it changed under us.
            std::uint64_t size = 0;
            outcome.state = Outcome::Decided;
            errno = 0;
            if (mollwick::RegularFileSize(folder.path + info.name, size) && size == info.size) {
                outcome.self = true;
                outcome.key = filed->second.key;
            } else {
                outcome.unreadable.emplace_back(folder.path + info.name, errno);
                outcome.entry = kNoEntry;
                FreeEntry(entryIndex);
            }
            return ticket;
        }
    }
    auto [size, alone] = m_sizes.try_emplace(info.size, entryIndex);
    if (alone) {
        outcome.state = Outcome::Decided;  // alone by size: not opened, maybe never
        return ticket;
    }
    if (size->second != kShared) {
        // The file that was alone with this size comes first in this turn.
        m_looks.push_back(Look{size->second, ticket, false});
        size->second = kShared;
    }
    m_looks.push_back(Look{entryIndex, ticket, true});
    lock.unlock();
    m_workQueued.notify_one();
    return ticket;
}

bool ContentSieve::Ready(Ticket ticket) {
    std::lock_guard lock(m_mutex);
    return OutcomeOf(ticket).state != Outcome::Waiting;
}

bool ContentSieve::Work() {
    std::unique_lock lock(m_mutex);
    if (RunOne(lock, m_workerReader)) {
        return true;
    }
    if (m_running == 0) {
        return false;
    }
    m_workDone.wait(lock);
    return true;
}

bool ContentSieve::Settle(Ticket ticket, const FileFunction& file,
                          const UnreadableFunction& unreadable) {
    std::unique_lock lock(m_mutex);
    while (OutcomeOf(ticket).state == Outcome::Waiting) {
        if (!RunOne(lock, m_workerReader)) {
            m_workDone.wait(lock);
        }
    }
    const Outcome outcome = std::move(m_outcomes.front());
    m_outcomes.pop_front();
    ++m_firstTicket;
    if (outcome.state == Outcome::Cut) {
        return false;
    }
    for (const auto& [path, error] : outcome.unreadable) {
        if (unreadable) {
            unreadable(path, error);
        }
    }
    // The records are made under the lock from their entries; an entry that
    // stands for a content stays, the others go.
    const auto take = [this](std::uint32_t index) {
        Entry& entry = At(index);
        auto record = std::make_unique<CFileRecord>();
        record->strFolder = entry.folder->text;
        record->strName = entry.name;
        record->nSize = static_cast<std::uint32_t>(entry.size);
        record->identity = StateOf(entry);
        record->bOtherNames = entry.otherNames;
        record->bProtected = entry.folder->isProtected;
        if (!entry.rep) {
            FreeEntry(index);
        }
        return record;
    };
    std::unique_ptr<CFileRecord> first;
    std::unique_ptr<CFileRecord> self;
    if (outcome.first != kNoEntry) {
        first = take(outcome.first);
    }
    if (outcome.self) {
        self = take(outcome.entry);
    }
    lock.unlock();
    for (std::unique_ptr<CFileRecord>* record : {&first, &self}) {
        if (*record) {
            (*record)->strModified = mollwick::FormatLocalTime((*record)->identity.Modified());
            file(outcome.key, std::move(*record));
        }
    }
    return true;
}

// ---- Work, on either thread -----------------------------------------------------

ContentSieve::Ticket ContentSieve::TicketOf(const LargeClass& cls) {
    return cls.paused ? cls.paused->member.ticket : cls.waiting[cls.waitingHead].ticket;
}

void ContentSieve::QueueClass(LargeClass& cls) {
    (cls.size >= kLongRead ? m_runnableLong : m_runnable).push_back(&cls);
}

// First the work that finds more: a first look reads a few KiB, and the turn
// of a class of long files begins a long read, which begun early ends beside
// the rest rather than after it. Then the oldest, since the worker settles
// files in scan order.
bool ContentSieve::RunOne(std::unique_lock<std::mutex>& lock, Reader& reader) {
    if (!m_runnableLong.empty()) {
        LargeClass* cls = m_runnableLong.front();
        m_runnableLong.pop_front();
        RunClass(lock, reader, *cls);
        return true;
    }
    if (m_nextLook - m_lookBase < m_looks.size()) {
        RunLooks(lock, reader);
        return true;
    }
    // A job waits for a free place beside a running one, unless more wait
    // than there are places or this thread has nothing else to do.
    if (!m_hashes.empty() &&
        (m_runnable.empty() || (m_hashes.front().ticket <= TicketOf(*m_runnable.front()) &&
                                m_hashes.size() > m_freeHashPlaces))) {
        RunHashes(lock, reader);
        return true;
    }
    if (!m_runnable.empty()) {
        LargeClass* cls = m_runnable.front();
        m_runnable.pop_front();
        RunClass(lock, reader, *cls);
        return true;
    }
    return false;
}

// Takes the first looks still queued, a few at a time: one look at a cached
// file is a lookup of a few microseconds, and the two threads should not meet
// at the lock for each.
void ContentSieve::RunLooks(std::unique_lock<std::mutex>& lock, Reader& reader) {
    struct Taken {
        std::size_t index;
        const Entry* entry;  // stays put while its look runs
        Read result = Read::Failed;
        int error = 0;
        bool computed = false;
        bool known = false;
        Digest firstBlock{};
        Digest whole{};
    };
    Taken taken[kLooksAtOnceFromDisk];
    const std::size_t most = m_looksFromDisk ? kLooksAtOnceFromDisk : kLooksAtOnce;
    std::size_t count = 0;
    while (count < most && m_nextLook - m_lookBase < m_looks.size()) {
        Look& look = m_looks[m_nextLook - m_lookBase];
        look.state = Look::Running;
        taken[count++] = Taken{m_nextLook++, &At(look.entry)};
    }
    ++m_running;
    lock.unlock();

    // While the looks wait for the disk, the files still to look at are
    // opened and asked for ahead.
    constexpr auto kDiskWait = std::chrono::microseconds(30);
    bool fromDisk = false;
    bool askedAhead = false;
    mollwick::FileReader files[kLooksAtOnceFromDisk];
    for (std::size_t i = 0; i < count; ++i) {
        Taken& one = taken[i];
        const Entry& entry = *one.entry;
        mollwick::DigestCache::Digests remembered;
        if (m_cache != nullptr && entry.cacheable && m_cache->Lookup(StateOf(entry), remembered)) {
            // What a read would give: the file must still be one we may open.
            const std::shared_ptr<const mollwick::FolderHandle> folder =
                entry.folder->handle.lock();
            const bool readable =
                mollwick::MayReadEveryFile() ||
                (folder ? ::faccessat(folder->Descriptor(), entry.name, R_OK, AT_EACCESS) == 0
                        : ::access(PathOf(entry).c_str(), R_OK) == 0);
            if (readable) {
                one.result = Read::Ok;
                one.firstBlock = remembered.firstBlock;
                one.known = remembered.hasWhole;
                one.whole = remembered.whole;
                continue;
            }
        }
        if (fromDisk && !askedAhead && m_mayOpenAhead) {
            // The files left are asked for all at once, and the disk brings
            // them in together while they are read one by one; not those the
            // cache may know, nor any past one that cannot be opened.
            for (std::size_t j = i; j < count; ++j) {
                const Entry& later = *taken[j].entry;
                if (m_cache != nullptr && later.cacheable) {
                    continue;
                }
                files[j] = Open(later);
                if (!files[j].IsOpen()) {
                    break;
                }
                files[j].ReadSoon(static_cast<std::size_t>(
                    std::min<std::uint64_t>(later.size + 1, kFirstBlockSize)));
            }
            askedAhead = true;
        }
        const auto start = std::chrono::steady_clock::now();
        one.result = FirstBlock(reader, entry, one.firstBlock, one.error, &files[i]);
        one.computed = one.result == Read::Ok;
        // A first block read from memory takes a few microseconds; one that
        // waited for the disk, tens of them at least.
        fromDisk = fromDisk || std::chrono::steady_clock::now() - start > kDiskWait ||
                   g_looksFromDisk.load(std::memory_order_relaxed);
    }

    lock.lock();
    m_looksFromDisk = fromDisk;
    --m_running;
    for (std::size_t i = 0; i < count; ++i) {
        const Taken& one = taken[i];
        Look& look = m_looks[one.index - m_lookBase];
        look.state = Look::Done;
        look.result = one.result;
        look.error = one.error;
        look.computed = one.computed;
        look.known = one.known;
        look.firstBlock = one.firstBlock;
        look.whole = one.whole;
    }
    Classify();
    m_workDone.notify_all();
}

void ContentSieve::Classify() {
    bool queued = false;
    while (!m_looks.empty() && m_looks.front().state == Look::Done) {
        queued = ClassifyOne(m_looks.front()) || queued;
        m_looks.pop_front();
        ++m_lookBase;
    }
    if (queued) {
        m_workQueued.notify_one();
    }
}

bool ContentSieve::ClassifyOne(const Look& look) {
    Outcome& turn = OutcomeOf(look.ticket);
    if (turn.state == Outcome::Cut || look.result != Read::Ok) {
        // Unreadable, or cut short by a stop: then the whole turn is.
        if (look.result == Read::Cut) {
            turn.state = Outcome::Cut;
        } else if (turn.state != Outcome::Cut) {
            turn.unreadable.emplace_back(PathOf(At(look.entry)), look.error);
            if (look.own) {
                turn.state = Outcome::Decided;
            }
        }
        if (look.own) {
            turn.entry = kNoEntry;
        }
        FreeEntry(look.entry);
        return false;
    }
    Entry& entry = At(look.entry);
    const ClassKey key{entry.size, look.firstBlock};
    if (entry.size <= kFirstBlockSize) {
        if (look.computed) {
            Remember(entry, look.firstBlock, &look.firstBlock);
        }
        bool created = false;
        std::uint32_t& slot =
            m_smallClasses.Find(static_cast<std::uint16_t>(entry.size), look.firstBlock, created);
        if (created) {
            slot = look.entry;
        }
        if (look.own) {
            turn.state = Outcome::Decided;
            if (!created) {
                // Its whole content is its first block: no more to read.
                turn.self = true;
                turn.key = look.firstBlock;
                NoteFiled(entry, turn.key);
                if (slot != kFiled) {
                    turn.first = slot;  // the one alone so far goes first
                    NoteFiled(At(turn.first), turn.key);
                    slot = kFiled;
                }
            }
        }
        return false;
    }
    std::unique_ptr<LargeClass>& cls = m_largeClasses[key];
    if (!cls) {
        cls = std::make_unique<LargeClass>();
        cls->size = entry.size;
        cls->firstBlock = look.firstBlock;
    }
    cls->waiting.push_back(
        Member{look.entry, &entry, look.ticket, look.own, look.known, look.computed, look.whole});
    if (cls->running) {
        return false;
    }
    cls->running = true;
    QueueClass(*cls);
    return true;
}

void ContentSieve::RunClass(std::unique_lock<std::mutex>& lock, Reader& reader, LargeClass& cls) {
    std::unique_ptr<Turn> turn = std::move(cls.paused);
    if (!turn) {
        turn = std::make_unique<Turn>();
        turn->member = cls.waiting[cls.waitingHead];
        turn->hasKey = turn->member.known;
        turn->key = turn->member.whole;
        if (++cls.waitingHead == cls.waiting.size()) {
            cls.waiting.clear();
            cls.waitingHead = 0;
        }
    }
    const Member& member = turn->member;
    ++m_running;
    lock.unlock();
    Outcome outcome;
    std::vector<HashJob> jobs;
    const bool ended = Advance(reader, cls, *turn, outcome, jobs);
    lock.lock();
    --m_running;
    if (!ended) {
        // Paused until its keys are in; the class takes no other turn meanwhile.
        turn->keysDue = static_cast<int>(jobs.size());
        cls.paused = std::move(turn);
        for (HashJob& job : jobs) {
            job.ticket = member.ticket;
            if (job.file->size >= kLongRead) {
                m_hashes.push_front(job);
            } else {
                m_hashes.push_back(job);
            }
        }
        m_workQueued.notify_one();
        m_workDone.notify_all();
        return;
    }
    for (const std::uint32_t entry : turn->dropped) {
        FreeEntry(entry);
    }
    if (turn->becameRep) {
        At(member.entry).rep = true;
    }
    // The first file of a size opens its class and reads nothing: the later
    // file whose turn it was part of may be settled by now.
    Outcome* pending = member.ticket >= m_firstTicket ? &OutcomeOf(member.ticket) : nullptr;
    if (outcome.state == Outcome::Cut) {
        if (pending != nullptr) {
            pending->state = Outcome::Cut;
        }
    } else if (member.own && pending->state != Outcome::Cut) {
        outcome.unreadable = std::move(pending->unreadable);  // from its first look
        outcome.unreadable.insert(outcome.unreadable.end(), turn->unreadable.begin(),
                                  turn->unreadable.end());
        *pending = std::move(outcome);
        if (outcome.self) {
            NoteFiled(*member.file, outcome.key);
            if (outcome.first != kNoEntry) {
                NoteFiled(At(outcome.first), outcome.key);
            }
        }
    }
    if (turn->dropSelf) {
        if (member.own) {
            pending->entry = kNoEntry;
        }
        FreeEntry(member.entry);
    }
    if (!cls.Waiting()) {
        cls.running = false;
    } else {
        QueueClass(cls);
        m_workQueued.notify_one();
    }
    m_workDone.notify_all();
}

void ContentSieve::KeyDone(const HashJob& job, Read result, const Digest& key, int error,
                           std::vector<CSha1Context::Midstate> marks) {
    LargeClass& cls = *job.cls;
    Turn& turn = *cls.paused;
    if (job.rep == kSelf) {
        turn.selfKeyed = result;
        turn.selfError = error;
        turn.key = key;
        turn.selfMarks.insert(turn.selfMarks.end(), marks.begin(), marks.end());
    } else {
        Rep& rep = cls.reps[static_cast<std::size_t>(job.rep)];
        rep.keyed = result;
        rep.keyError = error;
        rep.key = key;
        rep.marks = std::move(marks);
    }
    JobDone(cls);
}

void ContentSieve::CompareDone(const HashJob& job, Read result, bool same, std::uint64_t shared,
                               Keys keys) {
    LargeClass& cls = *job.cls;
    Turn& turn = *cls.paused;
    turn.compared = result;
    turn.same = same;
    turn.sharedWithRep = shared;
    turn.keys = std::move(keys);
    JobDone(cls);
}

void ContentSieve::JobDone(LargeClass& cls) {
    if (--cls.paused->keysDue == 0) {
        QueueClass(cls);
        m_workQueued.notify_one();
        m_workDone.notify_all();  // the worker may be waiting for work
    }
}

namespace {

// A job in hand: a file hashed, piece by piece; or a file compared with a
// content's file, the content hashed as it is read and, once the two part,
// the file too, from the state the common pieces left.
struct HashStream {
    std::optional<mollwick::FileReader> file;
    std::optional<mollwick::FileReader> other;  // a compare's content
    int openError = 0;
    std::uint64_t size = 0;
    std::uint64_t otherSize = 0;
    std::uint64_t total = 0;
    std::uint64_t shared = 0;  // a compare: the whole pieces before the two part
    bool active = false;
    bool parted = false;
    std::vector<CSha1Context::Midstate> marks;       // after each whole piece hashed
    std::vector<CSha1Context::Midstate> otherMarks;  // the content's
};

// A piece read, to be hashed.
struct Piece {
    CSha1Context* context;
    const std::uint8_t* data;
    std::uint32_t length;
};

// Two pieces of one length are hashed side by side, in little more time
// than one.
void HashPieces(Piece* pieces, std::size_t count) {
    bool done[4] = {};
    for (std::size_t i = 0; i < count; ++i) {
        if (done[i]) {
            continue;
        }
        done[i] = true;
        std::size_t j = i + 1;
        while (j < count && (done[j] || pieces[j].length != pieces[i].length)) {
            ++j;
        }
        if (j < count) {
            done[j] = true;
            CSha1Context::AddBytesPair(*pieces[i].context, pieces[i].data, *pieces[j].context,
                                       pieces[j].data, pieces[i].length);
        } else {
            pieces[i].context->AddBytes(pieces[i].data, pieces[i].length);
        }
    }
}

}  // namespace

// Up to two jobs at a time on this thread, all they read hashed side by side;
// when one ends, another job waiting takes its place.
void ContentSieve::RunHashes(std::unique_lock<std::mutex>& lock, Reader& reader) {
    HashJob jobs[2];
    HashStream streams[2];
    // Each place's contexts: the file's, and a compare's content's.
    CSha1Context* contexts[2][2] = {{&reader.sha1, &reader.third},
                                    {&reader.second, &reader.fourth}};
    reader.Buffers();
    std::uint8_t* buffers[2][2] = {{reader.a.get(), nullptr}, {reader.b.get(), nullptr}};
    const auto open = [&](const Entry& entry, std::optional<mollwick::FileReader>& file) {
        file.emplace(Open(entry));
        return file->IsOpen();
    };
    const auto start = [&](int i) {
        jobs[i] = m_hashes.front();
        m_hashes.pop_front();
        const Entry& entry = *jobs[i].file;
        HashStream& stream = streams[i];
        stream.size = entry.size;
        stream.total = 0;
        stream.shared = 0;
        stream.active = true;
        stream.parted = false;
        stream.marks.clear();
        stream.otherMarks.clear();
        stream.openError = open(entry, stream.file) ? 0 : errno;
        if (jobs[i].other != nullptr) {
            reader.CompareBuffers();
            buffers[0][1] = reader.c.get();
            buffers[1][1] = reader.d.get();
            stream.otherSize = jobs[i].other->size;
            if (stream.file->IsOpen()) {
                open(*jobs[i].other, stream.other);
            }
            contexts[i][1]->Begin();
            return;
        }
        contexts[i][0]->Begin();
        if (jobs[i].from != 0 && stream.file->IsOpen()) {
            // The bytes before from are those of a content hashed already.
            contexts[i][0]->Resume(jobs[i].state);
            stream.total = jobs[i].from;
            if (!stream.file->SkipTo(jobs[i].from)) {
                stream.openError = errno;
                stream.file.reset();
            }
        }
    };
    // error: the errno of a failed open or read, 0 for a length that changed.
    const auto end = [&](int i, Read result, int error = 0) {
        streams[i].active = false;
        streams[i].file.reset();
        Digest key{};
        if (result == Read::Ok) {
            contexts[i][0]->Finish();
            key = contexts[i][0]->ResultDigest();
        }
        lock.lock();
        KeyDone(jobs[i], result, key, error, std::move(streams[i].marks));
        lock.unlock();
    };
    // A compare ends: whole, when both were read to their listed ends.
    const auto endCompare = [&](int i, Read result, bool whole = false) {
        HashStream& stream = streams[i];
        stream.active = false;
        stream.file.reset();
        stream.other.reset();
        Keys keys;
        if (whole) {
            contexts[i][1]->Finish();
            keys.rep = contexts[i][1]->ResultDigest();
            keys.hasRep = true;
            keys.repMarks = std::move(stream.otherMarks);
            if (stream.parted) {
                contexts[i][0]->Finish();
                keys.self = contexts[i][0]->ResultDigest();
                keys.hasSelf = true;
                keys.selfMarks = std::move(stream.marks);
            }
        }
        lock.lock();
        CompareDone(jobs[i], result, whole && !stream.parted, stream.shared, std::move(keys));
        lock.unlock();
    };
    const auto cutJob = [&](const HashJob& job) {
        if (job.other != nullptr) {
            CompareDone(job, Read::Cut, false, 0, Keys{});
        } else {
            KeyDone(job, Read::Cut, Digest{}, 0, {});
        }
    };
    std::size_t placesOffered = 0;  // counted in m_freeHashPlaces
    ++m_running;
    for (;;) {
        // A free place takes the next job waiting, so that two go side by side
        // as long as there are two.
        if (!lock.owns_lock()) {
            lock.lock();
        }
        if (reader.Stopped()) {
            // Nothing more is read: the turns that wait for jobs are cut short.
            while (!m_hashes.empty()) {
                const HashJob job = m_hashes.front();
                m_hashes.pop_front();
                cutJob(job);
            }
        }
        std::size_t free = 0;
        for (int i = 0; i < 2; ++i) {
            if (!streams[i].active && !m_hashes.empty()) {
                start(i);
            }
            free += streams[i].active ? 0 : 1;
        }
        // A thread with both places free is about to stop: it offers none.
        const std::size_t offered = free == 2 ? 0 : free;
        m_freeHashPlaces = m_freeHashPlaces - placesOffered + offered;
        placesOffered = offered;
        lock.unlock();
        if (!streams[0].active && !streams[1].active) {
            break;
        }
        Piece pieces[4];
        std::size_t count = 0;
        ssize_t read[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            HashStream& stream = streams[i];
            if (!stream.active) {
                continue;
            }
            const bool compare = jobs[i].other != nullptr;
            if (reader.Stopped()) {
                compare ? endCompare(i, Read::Cut) : end(i, Read::Cut);
                continue;
            }
            if (!stream.file || !stream.file->IsOpen()) {
                compare ? endCompare(i, Read::Failed) : end(i, Read::Failed, stream.openError);
                continue;
            }
            if (compare && !stream.other->IsOpen()) {
                endCompare(i, Read::Failed);
                continue;
            }
            errno = 0;
            read[i] = stream.file->Read(buffers[i][0], kPieceSize);
            if (!compare) {
                if (read[i] < 0 ||
                    stream.total + static_cast<std::uint64_t>(read[i]) > stream.size) {
                    // A read error, or it grew: never a digest of part of it.
                    end(i, Read::Failed, read[i] < 0 ? errno : 0);
                    continue;
                }
                stream.total += static_cast<std::uint64_t>(read[i]);
                pieces[count++] =
                    Piece{contexts[i][0], buffers[i][0], static_cast<std::uint32_t>(read[i])};
                continue;
            }
            const ssize_t otherRead = stream.other->Read(buffers[i][1], kPieceSize);
            if (read[i] < 0 || read[i] != otherRead) {
                endCompare(i, Read::Ok);  // not the same; keys come from reads of their own
                continue;
            }
            const auto length = static_cast<std::uint32_t>(read[i]);
            if (!stream.parted && std::memcmp(buffers[i][0], buffers[i][1], length) != 0) {
                stream.parted = true;
                stream.shared = stream.total;  // the pieces before this one, all whole
                contexts[i][0]->Resume(contexts[i][1]->Save());
                stream.marks = stream.otherMarks;
            }
            stream.total += length;
            if (stream.total > stream.size || stream.total > stream.otherSize) {
                endCompare(i, Read::Ok);  // longer than listed: it changed under the search
                continue;
            }
            pieces[count++] = Piece{contexts[i][1], buffers[i][1], length};
            if (stream.parted) {
                pieces[count++] = Piece{contexts[i][0], buffers[i][0], length};
            }
        }
        HashPieces(pieces, count);
        for (int i = 0; i < 2; ++i) {
            HashStream& stream = streams[i];
            if (!stream.active) {
                continue;
            }
            const bool last = static_cast<std::size_t>(read[i]) < kPieceSize;
            if (jobs[i].other != nullptr) {
                if (last) {
                    endCompare(i, Read::Ok,
                               stream.total == stream.size && stream.total == stream.otherSize);
                } else if (stream.total < stream.otherSize) {
                    stream.otherMarks.push_back(contexts[i][1]->Save());
                    if (stream.parted) {
                        stream.marks.push_back(contexts[i][0]->Save());
                    }
                }
            } else if (last) {
                end(i, stream.total == stream.size ? Read::Ok : Read::Failed);
            } else if (stream.total < stream.size) {
                stream.marks.push_back(contexts[i][0]->Save());
            }
        }
    }
    lock.lock();
    --m_running;
    m_workDone.notify_all();
}

void ContentSieve::NoteFiled(const Entry& entry, const Digest& key) {
    if (entry.otherNames) {
        m_filedByInode.try_emplace({entry.device, entry.inode},
                                   FiledFile{entry.size, entry.modifiedNs, key});
    }
}

void ContentSieve::Remember(const Entry& entry, const Digest& firstBlock, const Digest* whole) {
    if (m_cache == nullptr || !entry.cacheable) {
        return;
    }
    mollwick::DigestCache::Digests digests;
    digests.firstBlock = firstBlock;
    if (whole != nullptr) {
        digests.hasWhole = true;
        digests.whole = *whole;
    }
    m_cache->Store(StateOf(entry), digests);
}

// The turn of one file of a class of large files: is its content one met
// before in the class, and which? Only this thread touches the class now.
// A key it needs is asked for (jobs) and the turn pauses; once the keys are
// in, the turn goes on from where it was.
bool ContentSieve::Advance(Reader& reader, LargeClass& cls, Turn& turn, Outcome& outcome,
                           std::vector<HashJob>& jobs) {
    const Member& member = turn.member;
    const Entry& file = *member.file;
    outcome = Outcome{};
    outcome.state = Outcome::Decided;
    outcome.entry = member.entry;
    const auto cut = [&] {
        outcome.state = Outcome::Cut;
        return true;
    };
    const auto rememberSelf = [&] {
        if (member.computed || (turn.hasKey && !member.known)) {
            Remember(file, cls.firstBlock, turn.hasKey ? &turn.key : nullptr);
        }
    };
    const auto askKey = [&](std::size_t rep) {
        cls.reps[rep].keying = true;
        jobs.push_back(HashJob{cls.reps[rep].file, &cls, static_cast<int>(rep), member.ticket});
    };
    // The file is equal to content i: it joins it once the content has its
    // key (the first file of a content gets it when a second joins it).
    const auto joinRep = [&](std::size_t i) {
        Rep& rep = cls.reps[i];
        if (!rep.hashed) {
            turn.next = Turn::Next::JoinRep;
            turn.rep = i;
            askKey(i);
            return false;
        }
        turn.key = rep.key;
        turn.hasKey = true;
        rememberSelf();
        outcome = Join(cls, rep, file, outcome);
        return true;
    };

    bool compared = false;  // with the only content, which the file is not
    if (turn.next == Turn::Next::Compared) {
        turn.next = Turn::Next::Compare;
        if (turn.compared == Read::Cut) {
            return cut();
        }
        Rep& rep = cls.reps[turn.rep];
        Keys& keys = turn.keys;
        if (!turn.same && turn.sharedWithRep != 0) {
            turn.shared.emplace_back(rep.entry, turn.sharedWithRep);
        }
        if (keys.hasRep && (turn.same || keys.hasSelf)) {
            rep.key = keys.rep;
            rep.hashed = true;
            rep.marks = std::move(keys.repMarks);
            Remember(*rep.file, cls.firstBlock, &rep.key);
            if (keys.hasSelf) {
                turn.key = keys.self;
                turn.hasKey = true;
                turn.selfMarks = std::move(keys.selfMarks);
            }
        }
        keys = Keys{};
        if (turn.same) {
            return joinRep(turn.rep);  // equal to the end: the compare gave the key
        }
        compared = true;
    } else if (turn.next != Turn::Next::Compare) {
        // The keys asked for are in.
        bool stopped = false;
        for (std::size_t i = cls.reps.size(); i-- > 0;) {
            Rep& rep = cls.reps[i];
            if (!rep.keying) {
                continue;
            }
            rep.keying = false;
            if (rep.keyed == Read::Ok) {
                rep.hashed = true;
                Remember(*rep.file, cls.firstBlock, &rep.key);
            } else if (rep.keyed == Read::Cut) {
                stopped = true;
            } else {
                // Its file can no longer be read: the content goes. A file
                // found equal to it is compared afresh with the others.
                turn.unreadable.emplace_back(PathOf(*rep.file), rep.keyError);
                turn.dropped.push_back(rep.entry);
                cls.reps.erase(cls.reps.begin() + static_cast<std::ptrdiff_t>(i));
                if (turn.next == Turn::Next::JoinRep) {
                    if (turn.rep == i) {
                        turn.next = Turn::Next::Compare;
                    } else if (turn.rep > i) {
                        --turn.rep;
                    }
                }
            }
        }
        if (turn.keyingSelf) {
            turn.keyingSelf = false;
            if (turn.selfKeyed == Read::Cut) {
                stopped = true;
            } else if (turn.selfKeyed == Read::Failed) {
                turn.unreadable.emplace_back(PathOf(file), turn.selfError);
                turn.dropSelf = true;
                return !stopped || cut();
            } else {
                turn.hasKey = true;
            }
        }
        if (stopped) {
            return cut();
        }
        if (turn.next == Turn::Next::NewContent && !turn.hasKey) {
            // Its hash waited for the content it shares most of its bytes with.
            AskSelfKey(cls, turn, jobs);
            return false;
        }
        if (turn.next == Turn::Next::JoinRep) {
            return joinRep(turn.rep);  // its key is in
        }
        if (turn.next == Turn::Next::NewContent) {
            // Two different contents may still share a digest: a full read
            // of every file files them as one, and so does this.
            rememberSelf();
            for (Rep& rep : cls.reps) {
                if (rep.hashed && rep.key == turn.key) {
                    outcome = Join(cls, rep, file, outcome);
                    return true;
                }
            }
            cls.reps.push_back(
                Rep{member.entry, member.file, true, turn.key, false, false, Read::Ok, 0, {}});
            cls.reps.back().marks = std::move(turn.selfMarks);
            turn.becameRep = true;
            // Many contents: from now on a file's key says which it is.
            cls.hashMode = cls.reps.size() > kMaxCompared;
            return true;
        }
    }

    // Another name of a file filed already, listed alike: nothing to read but
    // whether it is still a regular file of its listed length.
    if (file.otherNames && !compared) {
        for (const KnownFile& other : cls.known) {
            if (other.device == file.device && other.inode == file.inode &&
                other.size == file.size && other.modifiedNs == file.modifiedNs) {
                std::uint64_t size = 0;
                errno = 0;
                if (mollwick::RegularFileSize(PathOf(file), size) && size == file.size) {
                    outcome.self = true;
                    outcome.key = other.key;
                } else {
                    turn.unreadable.emplace_back(PathOf(file), errno);
                    turn.dropSelf = true;
                }
                return true;
            }
        }
    }
    if (!cls.hashMode && !compared) {
        for (std::size_t i = 0; i < cls.reps.size(); ++i) {
            Rep& rep = cls.reps[i];
            bool same = false;
            if (turn.hasKey && rep.hashed) {
                same = rep.key == turn.key;
            } else if (rep.file->device == file.device && rep.file->inode == file.inode &&
                       rep.file->size == file.size && rep.file->modifiedNs == file.modifiedNs) {
                // Another name of the same file: equal without reading.
                std::uint64_t size = 0;
                errno = 0;
                if (!mollwick::RegularFileSize(PathOf(file), size) || size != file.size) {
                    turn.unreadable.emplace_back(PathOf(file), errno);
                    turn.dropSelf = true;
                    return true;
                }
                same = true;
            } else if (!rep.hashed && !turn.hasKey && cls.reps.size() == 1) {
                // The only content of its class has no key yet, and the file
                // none of its own: either it joins that content, or both are
                // new, and either way the keys of both are needed. They are
                // hashed as the two are compared, a job beside another.
                turn.next = Turn::Next::Compared;
                turn.rep = i;
                jobs.push_back(
                    HashJob{&file, &cls, static_cast<int>(i), member.ticket, 0, {}, rep.file});
                return false;
            } else {
                std::uint64_t shared = 0;
                if (Same(reader, file, *rep.file, same, shared) == Read::Cut) {
                    return cut();
                }
                if (!same && shared != 0) {
                    turn.shared.emplace_back(rep.entry, shared);
                }
            }
            if (!same) {
                continue;
            }
            if (!rep.hashed && turn.hasKey) {
                // Equal bytes: the content's key is the one the cache gave.
                rep.key = turn.key;
                rep.hashed = true;
                Remember(*rep.file, cls.firstBlock, &rep.key);
            }
            return joinRep(i);
        }
        if (cls.reps.empty()) {
            cls.reps.push_back(Rep{
                member.entry, member.file, turn.hasKey, turn.key, false, false, Read::Ok, 0, {}});
            turn.becameRep = true;
            rememberSelf();
            return true;
        }
    }
    // A content not met before in its class, by its bytes (or, in a class of
    // many contents, not looked at byte by byte). Every distinct content of a
    // class of two files or more gets its key, as a full read of every file
    // gives it, and so does the one it was compared with.
    turn.next = Turn::Next::NewContent;
    if (!turn.hasKey) {
        // A file that shares most of its bytes with a content not hashed yet
        // is hashed after that content, from its state where the two part;
        // else the file is hashed now, beside the contents' keys.
        std::uint64_t hashedShare = 0;
        std::uint64_t otherShare = 0;
        for (const auto& [entry, shared] : turn.shared) {
            for (const Rep& rep : cls.reps) {
                if (rep.entry == entry) {
                    std::uint64_t& share = rep.hashed ? hashedShare : otherShare;
                    share = std::max(share, shared);
                }
            }
        }
        if (otherShare <= hashedShare || otherShare < file.size / 2) {
            AskSelfKey(cls, turn, jobs);
        }
    }
    for (std::size_t i = 0; i < cls.reps.size(); ++i) {
        if (!cls.reps[i].hashed) {
            askKey(i);
        }
    }
    if (!jobs.empty()) {
        return false;
    }
    return Advance(reader, cls, turn, outcome, jobs);
}

void ContentSieve::AskSelfKey(LargeClass& cls, Turn& turn, std::vector<HashJob>& jobs) {
    HashJob job{turn.member.file, &cls, kSelf, turn.member.ticket};
    const Rep* from = nullptr;
    std::size_t pieces = 0;
    for (const auto& [entry, shared] : turn.shared) {
        for (const Rep& rep : cls.reps) {
            if (rep.entry == entry && rep.hashed) {
                const std::size_t usable =
                    std::min<std::size_t>(shared / kPieceSize, rep.marks.size());
                if (usable > pieces) {
                    pieces = usable;
                    from = &rep;
                }
            }
        }
    }
    turn.selfMarks.clear();
    if (from != nullptr) {
        turn.selfMarks.assign(from->marks.begin(),
                              from->marks.begin() + static_cast<std::ptrdiff_t>(pieces));
        job.from = std::uint64_t{pieces} * kPieceSize;
        job.state = from->marks[pieces - 1];
    }
    turn.keyingSelf = true;
    jobs.push_back(job);
}

ContentSieve::Outcome ContentSieve::Join(LargeClass& cls, Rep& rep, const Entry& file,
                                         Outcome outcome) {
    outcome.self = true;
    outcome.key = rep.key;
    if (!rep.filed) {
        rep.filed = true;
        outcome.first = rep.entry;  // the first of its content goes first
        if (rep.file->otherNames) {
            cls.known.push_back(KnownFile{rep.file->device, rep.file->inode, rep.file->size,
                                          rep.file->modifiedNs, rep.key});
        }
    }
    if (file.otherNames) {
        cls.known.push_back(
            KnownFile{file.device, file.inode, file.size, file.modifiedNs, rep.key});
    }
    return outcome;
}

// ---- The helper ----------------------------------------------------------------

void ContentSieve::HelperLoop() {
    CSha1Context sha1;
    Reader reader(sha1, m_stop);
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (!RunOne(lock, reader)) {
            m_workQueued.wait(lock);
        }
    }
}

}  // namespace mollwick
