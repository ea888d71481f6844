#include "engine/ContentSieve.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/FileReader.h"
#include "platform/LocalTime.h"

namespace {

constexpr std::size_t kPieceSize = CSha1Context::kReadPieceSize;
// A file is compared with at most this many contents of its class; a class
// of more contents hashes each new file instead, and its key says which
// content it is: one read per file, never one per content and file.
constexpr std::size_t kMaxCompared = 3;
// A change within this long of a file's recorded times may not have moved them.
constexpr std::int64_t kSettleNs = 2'000'000'000;

std::atomic<bool> g_failHelperStart{false};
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

void CContentSieve::FailHelperStartForTesting(bool fail) {
    g_failHelperStart = fail;
}

void CContentSieve::ShiftClockForTesting(std::time_t seconds) {
    g_clockShift = seconds;
}

CContentSieve::CContentSieve(CSha1Context& sha1, const std::atomic<bool>& stop)
    : m_sha1(sha1), m_stop(stop), m_workerReader(sha1, stop) {}

CContentSieve::~CContentSieve() {
    StopHelper();
}

std::size_t CContentSieve::ClassKeyHash::operator()(const ClassKey& key) const {
    // The digest is as good as random already.
    std::uint64_t word = 0;
    std::memcpy(&word, key.firstBlock.data(), sizeof word);
    return static_cast<std::size_t>(word ^ (key.size * 0x9E3779B97F4A7C15ull));
}

void CContentSieve::Reader::Buffers() {
    if (!a) {
        a.reset(new std::uint8_t[kPieceSize]);
        b.reset(new std::uint8_t[kPieceSize]);
    }
}

// ---- The search's frame --------------------------------------------------------

void CContentSieve::Begin(mollwick::DigestCache* cache, std::time_t searchStart) {
    End();
    m_cache = cache != nullptr && cache->IsOpen() ? cache : nullptr;
    m_storeBeforeNs = std::int64_t{searchStart + g_clockShift.load()} * 1'000'000'000 - kSettleNs;
    m_quit = false;
    try {
        if (g_failHelperStart) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        m_helper = std::thread(&CContentSieve::HelperLoop, this);
    } catch (const std::system_error&) {
        // No second thread (a process limit): the worker does all the work.
    }
}

void CContentSieve::StopHelper() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_workQueued.notify_all();
    if (m_helper.joinable()) {
        m_helper.join();
    }
}

void CContentSieve::End() {
    StopHelper();
    // Nothing runs any more: a stop cut every piece of work short.
    m_entries.clear();
    m_entryCount = 0;
    m_freeEntries.clear();
    m_folders.clear();
    m_trustedDevices.clear();
    m_sizes.clear();
    m_filedByInode.clear();
    m_smallClasses.clear();
    m_largeClasses.clear();
    m_firstTicket = 0;
    m_outcomes.clear();
    m_looks.clear();
    m_lookBase = 0;
    m_nextLook = 0;
    m_runnable.clear();
    m_running = 0;
    m_cache = nullptr;
}

// ---- Entries -------------------------------------------------------------------

std::uint32_t CContentSieve::NewEntry() {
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

void CContentSieve::FreeEntry(std::uint32_t entry) {
    Entry& slot = At(entry);
    slot.rep = false;
    slot.name.clear();
    m_freeEntries.push_back(entry);
}

std::string CContentSieve::PathOf(const Entry& entry) const {
    return entry.folder->text + entry.name;
}

mollwick::DigestCache::FileState CContentSieve::StateOf(const Entry& entry) const {
    return {entry.device, entry.inode, entry.size, entry.modifiedNs, entry.changedNs};
}

// ---- Reading -------------------------------------------------------------------

namespace {

// Opens relative to the file's folder while the walk still holds it open: one
// name to look up instead of a whole path.
mollwick::FileReader OpenRelative(const std::shared_ptr<const mollwick::FolderHandle>& folder,
                                  const std::string& name, const std::string& path) {
    return folder ? mollwick::FileReader(folder->Descriptor(), name,
                                         mollwick::FileReader::Kind::LengthKnown)
                  : mollwick::FileReader(path, mollwick::FileReader::Kind::LengthKnown);
}

}  // namespace

// Small files are read whole for the first look, so their first-block digest
// is already their key.
CContentSieve::Read CContentSieve::FirstBlock(Reader& reader, const Entry& entry, Digest& digest) {
    if (reader.Stopped()) {
        return Read::Cut;
    }
    const std::shared_ptr<const mollwick::FolderHandle> folder = entry.folder->handle.lock();
    mollwick::FileReader file =
        OpenRelative(folder, entry.name, folder ? std::string() : PathOf(entry));
    if (!file.IsOpen()) {
        return Read::Failed;
    }
    std::uint8_t block[kFirstBlockSize + 1];
    if (entry.size <= kFirstBlockSize) {
        // A short read of a regular file is its end: one more byte than listed
        // tells a file that grew from one that did not.
        if (file.ReadOnce(block, entry.size + 1) != static_cast<ssize_t>(entry.size)) {
            return Read::Failed;
        }
    } else if (file.Read(block, kFirstBlockSize) != static_cast<ssize_t>(kFirstBlockSize)) {
        return Read::Failed;
    }
    reader.sha1.Begin();
    reader.sha1.AddBytes(block, static_cast<std::uint32_t>(std::min(entry.size, kFirstBlockSize)));
    reader.sha1.Finish();
    std::memcpy(digest.data(), reader.sha1.Result(), digest.size());
    return Read::Ok;
}

// The SHA-1 of the whole content. A file whose length is no longer the listed
// one changed under the search and is treated as unreadable.
CContentSieve::Read CContentSieve::Whole(Reader& reader, const Entry& entry, Digest& digest) {
    if (reader.Stopped()) {
        return Read::Cut;
    }
    const std::shared_ptr<const mollwick::FolderHandle> folder = entry.folder->handle.lock();
    mollwick::FileReader file =
        OpenRelative(folder, entry.name, folder ? std::string() : PathOf(entry));
    if (!file.IsOpen()) {
        return Read::Failed;
    }
    reader.Buffers();
    reader.sha1.Begin();
    std::uint64_t total = 0;
    for (;;) {
        if (reader.Stopped()) {
            return Read::Cut;
        }
        const ssize_t n = file.Read(reader.a.get(), kPieceSize);
        if (n < 0) {
            return Read::Failed;  // never a digest of part of a file
        }
        total += static_cast<std::uint64_t>(n);
        if (total > entry.size) {
            return Read::Failed;  // it grew while read
        }
        if (n > 0) {
            reader.sha1.AddBytes(reader.a.get(), static_cast<std::uint32_t>(n));
        }
        if (static_cast<std::size_t>(n) < kPieceSize) {
            break;
        }
    }
    if (total != entry.size) {
        return Read::Failed;
    }
    reader.sha1.Finish();
    std::memcpy(digest.data(), reader.sha1.Result(), digest.size());
    return Read::Ok;
}

CContentSieve::Read CContentSieve::Same(Reader& reader, const Entry& a, const Entry& b,
                                        bool& same) {
    same = false;
    if (reader.Stopped()) {
        return Read::Cut;
    }
    const std::shared_ptr<const mollwick::FolderHandle> folderA = a.folder->handle.lock();
    mollwick::FileReader fileA = OpenRelative(folderA, a.name, folderA ? std::string() : PathOf(a));
    const std::shared_ptr<const mollwick::FolderHandle> folderB = b.folder->handle.lock();
    mollwick::FileReader fileB = OpenRelative(folderB, b.name, folderB ? std::string() : PathOf(b));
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
        if (n < 0 || n != m ||
            std::memcmp(reader.a.get(), reader.b.get(), static_cast<std::size_t>(n)) != 0) {
            return Read::Ok;
        }
        total += static_cast<std::uint64_t>(n);
        if (total > a.size || total > b.size) {
            return Read::Ok;  // longer than listed: it changed under the search
        }
        if (static_cast<std::size_t>(n) < kPieceSize) {
            same = total == a.size && total == b.size;
            return Read::Ok;
        }
    }
}

// Hashes first and, in the same pass, compares second with it while they are
// equal. Failed when first cannot be read to its listed end.
CContentSieve::Read CContentSieve::HashAndCompare(Reader& reader, const Entry& first,
                                                  const Entry& second, Digest& firstKey,
                                                  bool& same) {
    same = false;
    if (reader.Stopped()) {
        return Read::Cut;
    }
    const std::shared_ptr<const mollwick::FolderHandle> folderA = first.folder->handle.lock();
    mollwick::FileReader fileA =
        OpenRelative(folderA, first.name, folderA ? std::string() : PathOf(first));
    if (!fileA.IsOpen()) {
        return Read::Failed;
    }
    const std::shared_ptr<const mollwick::FolderHandle> folderB = second.folder->handle.lock();
    mollwick::FileReader fileB =
        OpenRelative(folderB, second.name, folderB ? std::string() : PathOf(second));
    bool comparing = fileB.IsOpen();
    reader.Buffers();
    reader.sha1.Begin();
    std::uint64_t total = 0;
    for (;;) {
        if (reader.Stopped()) {
            return Read::Cut;
        }
        const ssize_t n = fileA.Read(reader.a.get(), kPieceSize);
        if (n < 0) {
            return Read::Failed;
        }
        total += static_cast<std::uint64_t>(n);
        if (total > first.size) {
            return Read::Failed;  // longer than listed: it changed under the search
        }
        if (n > 0) {
            reader.sha1.AddBytes(reader.a.get(), static_cast<std::uint32_t>(n));
        }
        if (comparing) {
            const ssize_t m = fileB.Read(reader.b.get(), kPieceSize);
            comparing = m == n && std::memcmp(reader.a.get(), reader.b.get(),
                                              static_cast<std::size_t>(n)) == 0;
        }
        if (static_cast<std::size_t>(n) < kPieceSize) {
            break;
        }
    }
    if (total != first.size) {
        return Read::Failed;
    }
    // Both reads ended short at the same point: the second is at its end too.
    same = comparing && second.size == total;
    reader.sha1.Finish();
    std::memcpy(firstKey.data(), reader.sha1.Result(), firstKey.size());
    return Read::Ok;
}

// ---- The worker's side -----------------------------------------------------------

CContentSieve::Ticket CContentSieve::Submit(const CListedFolder& folder,
                                            const mollwick::FileInfo& info) {
    bool cacheable = false;
    if (m_cache != nullptr) {
        auto [trusted, first] = m_trustedDevices.try_emplace(info.device, false);
        if (first) {
            struct statfs fs {};
            trusted->second =
                ::statfs((folder.path + info.name).c_str(), &fs) == 0 && KeepsFileStates(fs.f_type);
        }
        cacheable = trusted->second && CFileRecord::ToNs(info.modified) < m_storeBeforeNs &&
                    CFileRecord::ToNs(info.changed) < m_storeBeforeNs;
    }
    std::unique_lock lock(m_mutex);
    if (m_folders.empty() || !m_folders.back()->text.SameText(folder.path, folder.rootLength)) {
        m_folders.push_back(std::make_unique<Folder>(
            Folder{CFolderText(folder.path, folder.rootLength), folder.handle}));
    }
    const std::uint32_t entryIndex = NewEntry();
    Entry& entry = At(entryIndex);
    entry.name = info.name;
    entry.folder = m_folders.back().get();
    entry.size = info.size;
    entry.modifiedNs = CFileRecord::ToNs(info.modified);
    entry.changedNs = CFileRecord::ToNs(info.changed);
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
            if (mollwick::RegularFileSize(folder.path + info.name, size) && size == info.size) {
                outcome.self = true;
                outcome.key = filed->second.key;
            } else {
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

bool CContentSieve::Ready(Ticket ticket) {
    std::lock_guard lock(m_mutex);
    return OutcomeOf(ticket).state != Outcome::Waiting;
}

bool CContentSieve::Work() {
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

bool CContentSieve::Settle(Ticket ticket, const FileFunction& file) {
    std::unique_lock lock(m_mutex);
    while (OutcomeOf(ticket).state == Outcome::Waiting) {
        if (!RunOne(lock, m_workerReader)) {
            m_workDone.wait(lock);
        }
    }
    const Outcome outcome = m_outcomes.front();
    m_outcomes.pop_front();
    ++m_firstTicket;
    if (outcome.state == Outcome::Cut) {
        return false;
    }
    // The records are made under the lock from their entries; an entry that
    // stands for a content stays, the others go.
    const auto take = [this](std::uint32_t index) {
        Entry& entry = At(index);
        auto record = std::make_unique<CFileRecord>();
        record->strFolder = entry.folder->text;
        record->strName = entry.rep ? entry.name : std::move(entry.name);
        record->nSize = static_cast<std::uint32_t>(entry.size);
        record->nFullSize = entry.size;
        record->nModifiedNs = entry.modifiedNs;
        record->nChangedNs = entry.changedNs;
        record->device = entry.device;
        record->inode = entry.inode;
        record->bOtherNames = entry.otherNames;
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
            (*record)->strModified = mollwick::FormatLocalTime((*record)->Modified());
            file(outcome.key, std::move(*record));
        }
    }
    return true;
}

// ---- Work, on either thread -----------------------------------------------------

bool CContentSieve::RunOne(std::unique_lock<std::mutex>& lock, Reader& reader) {
    // The oldest work first: the worker settles files in scan order.
    const bool lookQueued = m_nextLook - m_lookBase < m_looks.size();
    const Ticket lookTicket = lookQueued ? m_looks[m_nextLook - m_lookBase].ticket : kNoTicket;
    LargeClass* cls = m_runnable.empty() ? nullptr : m_runnable.front();
    if (cls != nullptr && (!lookQueued || cls->waiting.front().ticket <= lookTicket)) {
        m_runnable.pop_front();
        RunClass(lock, reader, *cls);
        return true;
    }
    if (lookQueued) {
        RunLook(lock, reader, m_nextLook++);
        return true;
    }
    return false;
}

void CContentSieve::RunLook(std::unique_lock<std::mutex>& lock, Reader& reader, std::size_t index) {
    Look* look = &m_looks[index - m_lookBase];
    look->state = Look::Running;
    const Entry& entry = At(look->entry);  // stays put while its look runs
    ++m_running;
    lock.unlock();

    Read result = Read::Failed;
    Digest firstBlock{};
    Digest whole{};
    bool known = false;
    mollwick::DigestCache::Digests remembered;
    if (m_cache != nullptr && entry.cacheable && m_cache->Lookup(StateOf(entry), remembered)) {
        // What a read would give: the file must still be one we may open.
        const std::shared_ptr<const mollwick::FolderHandle> folder = entry.folder->handle.lock();
        const bool readable =
            folder ? ::faccessat(folder->Descriptor(), entry.name.c_str(), R_OK, AT_EACCESS) == 0
                   : ::access(PathOf(entry).c_str(), R_OK) == 0;
        if (readable) {
            result = Read::Ok;
            firstBlock = remembered.firstBlock;
            known = remembered.hasWhole;
            whole = remembered.whole;
        }
    }
    bool computed = false;
    if (result != Read::Ok) {
        result = FirstBlock(reader, entry, firstBlock);
        computed = result == Read::Ok;
    }

    lock.lock();
    --m_running;
    look = &m_looks[index - m_lookBase];
    look->state = Look::Done;
    look->result = result;
    look->computed = computed;
    look->known = known;
    look->firstBlock = firstBlock;
    look->whole = whole;
    Classify();
    m_workDone.notify_all();
}

void CContentSieve::Classify() {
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

bool CContentSieve::ClassifyOne(const Look& look) {
    Outcome& turn = OutcomeOf(look.ticket);
    if (turn.state == Outcome::Cut || look.result != Read::Ok) {
        // Unreadable, or cut short by a stop: then the whole turn is.
        if (look.result == Read::Cut) {
            turn.state = Outcome::Cut;
        } else if (look.own && turn.state == Outcome::Waiting) {
            turn.state = Outcome::Decided;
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
        auto [slot, created] = m_smallClasses.try_emplace(key, look.entry);
        if (look.own) {
            turn.state = Outcome::Decided;
            if (!created) {
                // Its whole content is its first block: no more to read.
                turn.self = true;
                turn.key = look.firstBlock;
                NoteFiled(entry, turn.key);
                if (slot->second != kFiled) {
                    turn.first = slot->second;  // the one alone so far goes first
                    NoteFiled(At(turn.first), turn.key);
                    slot->second = kFiled;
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
    m_runnable.push_back(cls.get());
    return true;
}

void CContentSieve::RunClass(std::unique_lock<std::mutex>& lock, Reader& reader, LargeClass& cls) {
    const Member member = cls.waiting.front();
    cls.waiting.pop_front();
    ++m_running;
    lock.unlock();
    Turn turn;
    Outcome outcome = Decide(reader, cls, member, turn);
    lock.lock();
    --m_running;
    for (const std::uint32_t entry : turn.dropped) {
        FreeEntry(entry);
    }
    if (turn.becameRep) {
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
        Outcome& slot = *pending;
        slot = outcome;
        if (outcome.self) {
            NoteFiled(*member.file, outcome.key);
            if (outcome.first != kNoEntry) {
                NoteFiled(At(outcome.first), outcome.key);
            }
        }
    }
    if (turn.dropSelf) {
        if (member.own) {
            pending->entry = kNoEntry;
        }
        FreeEntry(member.entry);
    }
    if (cls.waiting.empty()) {
        cls.running = false;
    } else {
        m_runnable.push_back(&cls);
        m_workQueued.notify_one();
    }
    m_workDone.notify_all();
}

void CContentSieve::NoteFiled(const Entry& entry, const Digest& key) {
    if (entry.otherNames) {
        m_filedByInode.try_emplace({entry.device, entry.inode},
                                   FiledFile{entry.size, entry.modifiedNs, key});
    }
}

void CContentSieve::Remember(const Entry& entry, const Digest& firstBlock, const Digest* whole) {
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
CContentSieve::Outcome CContentSieve::Decide(Reader& reader, LargeClass& cls, const Member& member,
                                             Turn& turn) {
    const Entry& file = *member.file;
    Outcome outcome;
    outcome.state = Outcome::Decided;
    outcome.entry = member.entry;
    const auto cut = [] {
        Outcome stopped;
        stopped.state = Outcome::Cut;
        return stopped;
    };
    // Another name of a file filed already, listed alike: nothing to read but
    // whether it is still a regular file of its listed length.
    if (file.otherNames) {
        for (const KnownFile& other : cls.known) {
            if (other.device == file.device && other.inode == file.inode &&
                other.size == file.size && other.modifiedNs == file.modifiedNs) {
                std::uint64_t size = 0;
                if (mollwick::RegularFileSize(PathOf(file), size) && size == file.size) {
                    outcome.self = true;
                    outcome.key = other.key;
                } else {
                    turn.dropSelf = true;
                }
                return outcome;
            }
        }
    }
    bool hasKey = member.known;
    Digest key = member.whole;
    const bool learnt = member.computed;  // its first block was read now
    const auto rememberSelf = [&] {
        if (learnt || (hasKey && !member.known)) {
            Remember(file, cls.firstBlock, hasKey ? &key : nullptr);
        }
    };
    // Gives a content its key; false when its file cannot be read any more.
    const auto hashRep = [&](Rep& rep, Read& result) {
        result = Whole(reader, *rep.file, rep.key);
        if (result != Read::Ok) {
            return false;
        }
        rep.hashed = true;
        Remember(*rep.file, cls.firstBlock, &rep.key);
        return true;
    };
    const auto dropRep = [&](std::size_t i) {
        turn.dropped.push_back(cls.reps[i].entry);
        cls.reps.erase(cls.reps.begin() + static_cast<std::ptrdiff_t>(i));
    };

    if (!cls.hashMode) {
        for (std::size_t i = 0; i < cls.reps.size(); ++i) {
            Rep& rep = cls.reps[i];
            bool same = false;
            if (hasKey && rep.hashed) {
                same = rep.key == key;
            } else if (rep.file->device == file.device && rep.file->inode == file.inode &&
                       rep.file->size == file.size && rep.file->modifiedNs == file.modifiedNs) {
                // Another name of the same file: equal without reading.
                std::uint64_t size = 0;
                if (!mollwick::RegularFileSize(PathOf(file), size) || size != file.size) {
                    turn.dropSelf = true;
                    return outcome;
                }
                same = true;
            } else if (!rep.hashed && !hasKey) {
                // The first file of a content gets its key once a second file
                // joins its class, equal or not: one pass hashes it and
                // compares the second with it.
                const Read result = HashAndCompare(reader, *rep.file, file, rep.key, same);
                if (result == Read::Cut) {
                    return cut();
                }
                if (result == Read::Failed) {
                    dropRep(i--);
                    continue;
                }
                rep.hashed = true;
                Remember(*rep.file, cls.firstBlock, &rep.key);
            } else if (Same(reader, file, *rep.file, same) == Read::Cut) {
                return cut();
            }
            if (!same) {
                continue;
            }
            if (!rep.hashed) {
                if (hasKey) {
                    // Equal bytes: the content's key is the one the cache gave.
                    rep.key = key;
                    rep.hashed = true;
                    Remember(*rep.file, cls.firstBlock, &rep.key);
                } else if (Read result; !hashRep(rep, result)) {
                    if (result == Read::Cut) {
                        return cut();
                    }
                    dropRep(i--);
                    continue;
                }
            }
            key = rep.key;
            hasKey = true;
            rememberSelf();
            return Join(cls, rep, file, outcome);
        }
        if (!cls.reps.empty()) {
            // A content not met before in its class, by its bytes. Every
            // distinct content of a class of two files or more gets its key,
            // as a full read of every file gives it; two different contents
            // may still share a digest, and then they are filed as one.
            if (!hasKey) {
                const Read result = Whole(reader, file, key);
                if (result == Read::Cut) {
                    return cut();
                }
                if (result == Read::Failed) {
                    turn.dropSelf = true;
                    return outcome;
                }
                hasKey = true;
            }
            for (std::size_t i = 0; i < cls.reps.size(); ++i) {
                if (Read result; !cls.reps[i].hashed && !hashRep(cls.reps[i], result)) {
                    if (result == Read::Cut) {
                        return cut();
                    }
                    dropRep(i--);
                }
            }
            rememberSelf();
            for (Rep& rep : cls.reps) {
                if (rep.key == key) {
                    return Join(cls, rep, file, outcome);
                }
            }
        }
        cls.reps.push_back(Rep{member.entry, member.file, hasKey, key, false});
        turn.becameRep = true;
        rememberSelf();
        // Many contents: from now on a file's key says which it is.
        cls.hashMode = cls.reps.size() > kMaxCompared;
        return outcome;
    }

    // Many contents: a file's key says which it is.
    if (!hasKey) {
        const Read result = Whole(reader, file, key);
        if (result == Read::Cut) {
            return cut();
        }
        if (result == Read::Failed) {
            turn.dropSelf = true;
            return outcome;
        }
        hasKey = true;
    }
    rememberSelf();
    for (Rep& rep : cls.reps) {
        if (rep.key == key) {
            return Join(cls, rep, file, outcome);
        }
    }
    cls.reps.push_back(Rep{member.entry, member.file, true, key, false});
    turn.becameRep = true;
    return outcome;
}

CContentSieve::Outcome CContentSieve::Join(LargeClass& cls, Rep& rep, const Entry& file,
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

void CContentSieve::HelperLoop() {
    CSha1Context sha1;
    Reader reader(sha1, m_stop);
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (!RunOne(lock, reader)) {
            m_workQueued.wait(lock);
        }
    }
}
