#include "platform/FileOperations.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace mollwick {
namespace {

std::atomic<long long> g_copyFaultAfter{-1};
std::atomic<bool> g_forceCopy{false};
std::atomic<bool> g_noUnnamedTemporary{false};
std::atomic<void (*)(testing::CopyStep)> g_copyStepHook{nullptr};
std::atomic<void (*)(testing::RemoveStep, void*)> g_removeStepHook{nullptr};
std::atomic<void*> g_removeStepContext{nullptr};

void Step(testing::CopyStep step) {
    if (auto* hook = g_copyStepHook.load()) {
        hook(step);
    }
}

void Step(testing::RemoveStep step) {
    if (auto* hook = g_removeStepHook.load()) {
        hook(step, g_removeStepContext.load());
    }
}

constexpr std::size_t kPieceSize = 524800;

// The folder of a path, and its last part.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Folders may be entered without the right to list them; a sync needs them
// open for reading, and is worth trying only.
void SyncFolder(int folder) {
    UniqueFd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable) {
        (void)::fsync(readable.Get());
    }
}

// ---- Signals during a move ----------------------------------------------------
// A move across file systems goes through states a signal handler can read:
// while a named temporary exists the handler removes it before the program
// ends; while the copy is being put in place the signal waits for the end of
// that, so an ending program leaves either the source or the finished move,
// never both and never a part.

enum MoveState : int { kIdle, kNamedTemporary, kCommitting, kCommitInterrupted, kEnding };
std::atomic<int> g_moveState{kIdle};
std::atomic<int> g_heldSignal{0};
int g_temporaryFolder = -1;
char g_temporaryName[64] = {};

static_assert(std::atomic<int>::is_always_lock_free, "read by a signal handler");

// Enters the committing state; false when the program is ending.
bool BeginCommit() {
    for (;;) {
        int state = g_moveState.load();
        if (state == kEnding) {
            return false;
        }
        if (g_moveState.compare_exchange_weak(state, kCommitting)) {
            return true;
        }
    }
}

// Leaves it; a signal that came meanwhile is raised again now.
void EndCommit(bool namedTemporaryLeft) {
    const int was = g_moveState.exchange(namedTemporaryLeft ? kNamedTemporary : kIdle);
    if (was == kCommitInterrupted) {
        g_moveState = kEnding;
        ::raise(g_heldSignal.load());
    }
}

// A hidden name an action made and has not finished with. While it is
// registered, a signal that ends the program removes it; one name at a time
// registers, and any other is removed by its owner only.
class PendingName {
public:
    PendingName() = default;
    ~PendingName() { Remove(); }
    PendingName(const PendingName&) = delete;
    PendingName& operator=(const PendingName&) = delete;

    void Set(int folder, const char* name) {
        m_folder = folder;
        std::snprintf(m_name, sizeof m_name, "%s", name);
        std::copy(std::begin(m_name), std::end(m_name), std::begin(g_temporaryName));
        g_temporaryFolder = folder;
        int idle = kIdle;
        m_registered = g_moveState.compare_exchange_strong(idle, kNamedTemporary);
    }
    bool Named() const { return m_name[0] != 0; }
    const char* Name() const { return m_name; }

    // Removes the name, unless the signal handler is removing it already.
    void Remove() {
        if (!Named()) {
            return;
        }
        if (m_registered) {
            int state = kNamedTemporary;
            if (!g_moveState.compare_exchange_strong(state, kIdle) && state != kCommitting &&
                state != kCommitInterrupted) {
                Forget();
                return;
            }
        }
        ::unlinkat(m_folder, m_name, 0);
        Forget();
    }
    // The name is gone or finished: it is nobody's to remove any more.
    void Forget() {
        m_name[0] = 0;
        m_registered = false;
    }

private:
    int m_folder = -1;
    char m_name[64] = {};
    bool m_registered = false;
};

// A temporary file in the target's folder: unnamed where the file system can
// make one (it vanishes with the process, whatever happens), else hidden under
// a random name and removed unless it was put in place.
class Temporary {
public:
    explicit Temporary(int folder) : m_folder(folder) {
        if (!g_noUnnamedTemporary.load()) {
            m_fd.Reset(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
            if (m_fd) {
                return;
            }
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
                m_error = errno;
                return;
            }
        }
        std::random_device seed;
        std::mt19937_64 random(seed());
        char name[64];
        for (int attempt = 0; attempt < 16 && !m_fd; ++attempt) {
            std::snprintf(name, sizeof name, ".mollwick-move-%016llx.tmp",
                          static_cast<unsigned long long>(random()));
            m_fd.Reset(
                ::openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
            if (!m_fd && errno != EEXIST) {
                break;
            }
        }
        if (!m_fd) {
            m_error = errno;
            return;
        }
        // Known to a signal handler from here on (one move at a time registers).
        m_name.Set(folder, name);
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    int Error() const { return m_error; }
    int Fd() const { return m_fd.Get(); }
    bool Named() const { return m_name.Named(); }

    // Puts the file under name in its folder, never replacing: 0 or the errno.
    int Place(const std::string& name) {
        if (!Named()) {
            char link[64];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", m_fd.Get());
            if (::linkat(AT_FDCWD, link, m_folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                return 0;
            }
            if (errno != ENOENT) {
                return errno;
            }
            // No /proc: the descriptor itself, which needs more privilege.
            return ::linkat(m_fd.Get(), "", m_folder, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
        }
        if (::linkat(m_folder, m_name.Name(), m_folder, name.c_str(), 0) == 0) {
            return 0;
        }
        const int error = errno;
        if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != EMLINK) {
            return error;
        }
        // A file system without hard links: the rename that never replaces.
        if (::renameat2(m_folder, m_name.Name(), m_folder, name.c_str(), RENAME_NOREPLACE) != 0) {
            return errno;
        }
        m_name.Forget();
        return 0;
    }

    // Removes the hidden name (the file stays where it was placed).
    void RemoveName() { m_name.Remove(); }

private:
    int m_folder;
    UniqueFd m_fd;
    int m_error = 0;
    // Declared after the descriptor: the name goes first, then the file closes.
    PendingName m_name;
};

int WriteAt(int fd, const char* data, std::size_t size, off_t offset, long long& written) {
    while (size > 0) {
        std::size_t chunk = size;
        const long long faultAfter = g_copyFaultAfter.load();
        if (faultAfter >= 0) {
            if (written >= faultAfter) {
                return EIO;
            }
            chunk = std::min<std::size_t>(chunk, static_cast<std::size_t>(faultAfter - written));
        }
        const ssize_t n = ::pwrite(fd, data, chunk, offset);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
        written += n;
    }
    return 0;
}

// Copies [begin, end) of in to the same place in out.
int CopyRange(int in, int out, off_t begin, off_t end, std::vector<char>& buffer,
              long long& written) {
    while (begin < end) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<off_t>(end - begin, static_cast<off_t>(buffer.size())));
        const ssize_t n = ::pread(in, buffer.data(), want, begin);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return ESTALE;  // shorter than it was: it changed under the copy
        }
        if (const int error =
                WriteAt(out, buffer.data(), static_cast<std::size_t>(n), begin, written)) {
            return error;
        }
        begin += n;
    }
    return 0;
}

// The data of in, holes kept as holes, into out of the same length.
int CopyData(int in, int out, off_t size) {
    std::vector<char> buffer(kPieceSize);
    long long written = 0;
    off_t offset = 0;
    while (offset < size) {
        off_t data = ::lseek(in, offset, SEEK_DATA);
        off_t hole = size;
        if (data < 0) {
            if (errno == ENXIO) {
                break;  // only a hole is left
            }
            data = offset;  // a file system that cannot tell: copy everything
        } else {
            hole = ::lseek(in, data, SEEK_HOLE);
            if (hole < 0 || hole > size) {
                hole = size;
            }
        }
        if (data >= size) {
            break;
        }
        if (const int error = CopyRange(in, out, data, hole, buffer, written)) {
            return error;
        }
        offset = hole;
    }
    return ::ftruncate(out, size) == 0 ? 0 : errno;
}

// Extended attributes the destination takes; the others are left behind, as
// a copy by hand would leave them.
void CopyExtendedAttributes(int in, int out) {
    const ssize_t length = ::flistxattr(in, nullptr, 0);
    if (length <= 0) {
        return;
    }
    std::vector<char> names(static_cast<std::size_t>(length));
    const ssize_t got = ::flistxattr(in, names.data(), names.size());
    if (got <= 0) {
        return;
    }
    std::vector<char> value;
    for (std::size_t i = 0; i < static_cast<std::size_t>(got);) {
        const char* name = names.data() + i;
        i += std::char_traits<char>::length(name) + 1;
        const ssize_t size = ::fgetxattr(in, name, nullptr, 0);
        if (size < 0) {
            continue;
        }
        value.resize(static_cast<std::size_t>(size));
        const ssize_t read = ::fgetxattr(in, name, value.data(), value.size());
        if (read >= 0) {
            (void)::fsetxattr(out, name, value.data(), static_cast<std::size_t>(read), 0);
        }
    }
}

// Owner and group as the source's when the process may set them; otherwise
// the copy must not carry the set-user or set-group bit for someone else.
mode_t KeepOwnership(int out, const struct stat& source) {
    mode_t mode = source.st_mode & 07777;
    if (::fchown(out, source.st_uid, source.st_gid) != 0) {
        (void)::fchown(out, static_cast<uid_t>(-1), source.st_gid);
    }
    struct stat now {};
    if (::fstat(out, &now) != 0 || now.st_uid != source.st_uid || now.st_gid != source.st_gid) {
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    }
    return mode;
}

int CopyAcross(CheckedFile& source, int destFolder, const std::string& targetName) {
    struct stat st {};
    if (::fstat(source.Fd(), &st) != 0) {
        return errno;
    }
    if (!source.Identity().Matches(st)) {
        return ESTALE;
    }
    if (!source.Readable()) {
        return EACCES;
    }
    Temporary temporary(destFolder);
    if (temporary.Error() != 0) {
        return temporary.Error();
    }
    Step(testing::CopyStep::TemporaryMade);
    if (const int error = CopyData(source.Fd(), temporary.Fd(), st.st_size)) {
        return error;
    }
    Step(testing::CopyStep::DataWritten);
    const mode_t mode = KeepOwnership(temporary.Fd(), st);
    CopyExtendedAttributes(source.Fd(), temporary.Fd());
    // Some file systems (FAT) keep no modes: the copy is still whole without.
    (void)::fchmod(temporary.Fd(), mode);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(temporary.Fd(), times) != 0) {
        return errno;
    }
    if (::fsync(temporary.Fd()) != 0) {
        return errno;
    }
    Step(testing::CopyStep::Synced);

    if (!BeginCommit()) {
        return EINTR;
    }
    int error = source.Recheck();
    if (error == 0) {
        error = temporary.Place(targetName);
    }
    if (error == 0) {
        Step(testing::CopyStep::Linked);
        SyncFolder(destFolder);
        // The source goes only while it is still the file that was copied: one
        // written to or replaced meanwhile stays, and the copy goes.
        error = source.Recheck();
        if (error == 0 && ::unlinkat(source.FolderFd(), source.Location().name.c_str(), 0) != 0) {
            error = errno;
        }
        if (error != 0) {
            struct stat placed {};
            struct stat copy {};
            if (::fstatat(destFolder, targetName.c_str(), &placed, AT_SYMLINK_NOFOLLOW) == 0 &&
                ::fstat(temporary.Fd(), &copy) == 0 && placed.st_dev == copy.st_dev &&
                placed.st_ino == copy.st_ino) {
                ::unlinkat(destFolder, targetName.c_str(), 0);
            }
            SyncFolder(destFolder);
        } else {
            source.NoteChangeAfter();
            Step(testing::CopyStep::SourceRemoved);
            SyncFolder(source.FolderFd());
        }
    }
    temporary.RemoveName();
    EndCommit(false);
    return error;
}

// A fault a test asked for at this step: its errno, or 0.
std::atomic<int> g_faultStep{-1};
std::atomic<int> g_faultError{0};
std::atomic<bool> g_cloneByCopy{false};

int Fault(testing::ReplaceStep step) {
    return g_faultStep.load() == static_cast<int>(step) ? g_faultError.load() : 0;
}

// Takes the status change time a file has now as its own: this action added
// or removed a name of it, which moved that time on.
void AcceptOwnChange(CheckedFile& file) {
    struct stat st {};
    FileIdentity now = file.Identity();
    if (::fstat(file.Fd(), &st) == 0) {
        now.changedNs = FileIdentity::ToNs(st.st_ctim);
        if (now.Matches(st)) {
            file.AcceptChangeTime(st.st_ctim);
        }
    }
}

// Fills out with a copy-on-write clone of the kept file and gives it what the
// copy it replaces had: owner, mode, times and extended attributes.
int MakeClone(const CheckedFile& kept, int out, const struct stat& copyState) {
    int error = Fault(testing::ReplaceStep::Clone);
    if (error == 0 && ::ioctl(out, FICLONE, kept.Fd()) != 0) {
        error = errno;
        if (g_cloneByCopy.load() &&
            (error == EOPNOTSUPP || error == EXDEV || error == EINVAL || error == ENOTTY)) {
            error = CopyData(kept.Fd(), out, static_cast<off_t>(kept.Identity().size));
        }
    }
    if (error != 0) {
        return error;
    }
    struct stat made {};
    if (::fstat(out, &made) != 0) {
        return errno;
    }
    if (static_cast<std::uint64_t>(made.st_size) != kept.Identity().size) {
        return ESTALE;
    }
    const mode_t mode = KeepOwnership(out, copyState);
    (void)::fchmod(out, mode);
    const timespec times[2] = {copyState.st_atim, copyState.st_mtim};
    if ((error = Fault(testing::ReplaceStep::Metadata)) != 0 || ::futimens(out, times) != 0) {
        return error != 0 ? error : errno;
    }
    if ((error = Fault(testing::ReplaceStep::Sync)) != 0 || ::fsync(out) != 0) {
        return error != 0 ? error : errno;
    }
    return 0;
}

// A number for a hidden name: different for each call in this process and
// unlikely in another; a clash is retried anyway. Cheaper than a random device
// per file.
unsigned long long NameNumber() {
    static const unsigned long long base = [] {
        std::random_device seed;
        return (static_cast<unsigned long long>(seed()) << 32) ^ seed();
    }();
    static std::atomic<unsigned long long> next{0};
    return base ^ (next.fetch_add(1) * 0x9E3779B97F4A7C15ull);
}

int WriteWhole(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

int OpenFolderOf(const FileLocation& location, UniqueFd& folder) {
    const std::string& path = location.folder;
    const std::size_t rootLength = std::min(location.rootLength, path.size());
    constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    std::size_t next = rootLength;
    if (rootLength > 0) {
        folder.Reset(::open(path.substr(0, rootLength).c_str(), kFlags));
    } else if (!path.empty() && path[0] == '/') {
        folder.Reset(::open("/", kFlags));
        next = 1;
    } else {
        folder.Reset(::open(".", kFlags));
    }
    if (!folder) {
        return errno;
    }
    while (next < path.size()) {
        const std::size_t slash = path.find('/', next);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > next) {
            const std::string part = path.substr(next, end - next);
            // A link opened with O_PATH and O_NOFOLLOW is the link itself, which
            // O_DIRECTORY then refuses: no link below the root is ever followed.
            UniqueFd below(::openat(folder.Get(), part.c_str(), kFlags | O_NOFOLLOW));
            if (!below) {
                return errno;
            }
            folder = std::move(below);
        }
        next = end + 1;
    }
    return 0;
}

int CheckedFile::Open(const FileLocation& location, const FileIdentity& expected) {
    Close();
    m_location = location;
    m_expected = expected;
    if (const int error = OpenFolderOf(location, m_folder)) {
        return error == ENOTDIR || error == ELOOP ? ESTALE : error;
    }
    const char* name = location.name.c_str();
    // Looked at before it is opened: a device or a pipe put in its place is
    // never opened at all.
    struct stat before {};
    if (::fstatat(m_folder.Get(), name, &before, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    if (!expected.Matches(before)) {
        return ESTALE;
    }
    m_file.Reset(
        ::openat(m_folder.Get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    m_readable = static_cast<bool>(m_file);
    if (!m_file && errno == EACCES) {
        // Not readable: it can still be checked, moved on its file system and
        // removed; a copy or a compare then fails on the read.
        m_file.Reset(::openat(m_folder.Get(), name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!m_file) {
        return errno == ELOOP ? ESTALE : errno;
    }
    struct stat opened {};
    if (::fstat(m_file.Get(), &opened) != 0) {
        return errno;
    }
    return expected.Matches(opened) ? 0 : ESTALE;
}

int CheckedFile::Recheck() const {
    struct stat opened {};
    struct stat named {};
    if (::fstat(m_file.Get(), &opened) != 0) {
        return errno;
    }
    if (!m_expected.Matches(opened)) {
        return ESTALE;
    }
    if (::fstatat(m_folder.Get(), m_location.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? ESTALE : errno;
    }
    return m_expected.SameFile(named) ? 0 : ESTALE;
}

void CheckedFile::Close() {
    m_readable = false;
    m_file.Reset();
    m_folder.Reset();
}

void CheckedFile::NoteChangeAfter() {
    struct stat st {};
    if (::fstat(m_file.Get(), &st) == 0) {
        m_changedAfter = st.st_ctim;
    }
}

int CheckedFile::Remove() {
    if (const int error = Recheck()) {
        return error;
    }
    if (::unlinkat(m_folder.Get(), m_location.name.c_str(), 0) != 0) {
        return errno;
    }
    NoteChangeAfter();
    return 0;
}

namespace {

// An advisory lock on an open file, taken without waiting, released with the
// object. Where the file system has no such locks (or refuses them on a file
// open for reading only, as NFS does for exclusive ones) nothing is held and
// the action goes on unguarded, as it would without this.
class FileLock {
public:
    FileLock(int fd, int operation) {
        if (fd >= 0 && ::flock(fd, operation | LOCK_NB) == 0) {
            m_fd = fd;
        } else if (fd >= 0) {
            m_busy = errno == EWOULDBLOCK;
        }
    }
    ~FileLock() {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Held by someone else.
    bool Busy() const { return m_busy; }

private:
    int m_fd = -1;
    bool m_busy = false;
};

}  // namespace

int CheckedFile::RemoveKeeping(CheckedFile& kept, bool& keptFailed) {
    keptFailed = false;
    const bool keptIsThisFile =
        kept.Identity().device == m_expected.device && kept.Identity().inode == m_expected.inode;
    Step(testing::RemoveStep::Checked);
    // Another run that keeps this file and removes kept takes the same locks
    // the other way round: only one of the two holds both at a time, and the
    // other, looking at its kept copy only once it holds them, finds it gone.
    // One file under two names is locked once (two locks of one process on
    // one file would refuse each other).
    const FileLock removed(m_file.Get(), LOCK_EX);
    if (removed.Busy()) {
        return EWOULDBLOCK;
    }
    const FileLock stays(keptIsThisFile ? -1 : kept.Fd(), LOCK_SH);
    if (stays.Busy()) {
        keptFailed = true;
        return EWOULDBLOCK;
    }
    Step(testing::RemoveStep::Locked);
    struct stat st {};
    if (::fstat(m_file.Get(), &st) != 0) {
        return errno;
    }
    keptFailed = kept.Recheck() != 0 || (keptIsThisFile && st.st_nlink < 2);
    if (keptFailed) {
        return ESTALE;
    }
    Step(testing::RemoveStep::KeptLookedAt);
    return Remove();
}

int CompareContent(int fdA, int fdB, std::uint64_t size, bool& same) {
    same = false;
    struct stat a {};
    struct stat b {};
    if (::fstat(fdA, &a) != 0 || ::fstat(fdB, &b) != 0) {
        return errno;
    }
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
        same = true;  // two names of one file
        return 0;
    }
    std::unique_ptr<char[]> bufferA(new char[kPieceSize]);
    std::unique_ptr<char[]> bufferB(new char[kPieceSize]);
    const auto readFull = [](int fd, char* buffer, std::size_t want, off_t offset) -> ssize_t {
        std::size_t filled = 0;
        while (filled < want) {
            const ssize_t n =
                ::pread(fd, buffer + filled, want - filled, offset + static_cast<off_t>(filled));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return -1;
            }
            if (n == 0) {
                break;
            }
            filled += static_cast<std::size_t>(n);
        }
        return static_cast<ssize_t>(filled);
    };
    std::uint64_t offset = 0;
    for (;;) {
        // One byte past the size as well: both must end exactly there.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, size + 1 - offset));
        const ssize_t n = readFull(fdA, bufferA.get(), want, static_cast<off_t>(offset));
        const ssize_t m = readFull(fdB, bufferB.get(), want, static_cast<off_t>(offset));
        if (n < 0 || m < 0) {
            return errno;
        }
        if (n != m || std::char_traits<char>::compare(bufferA.get(), bufferB.get(),
                                                      static_cast<std::size_t>(n)) != 0) {
            return 0;
        }
        offset += static_cast<std::uint64_t>(n);
        if (static_cast<std::size_t>(n) < want || offset > size) {
            same = offset == size;
            return 0;
        }
    }
}

namespace {

// The rename of RenameCheckedFile; syncFolder makes the new name durable
// before it returns (a cost of milliseconds per file on some file systems).
int RenameWithin(CheckedFile& source, int destFolder, const std::string& targetName,
                 bool syncFolder) {
    const int folder = source.FolderFd();
    const char* name = source.Location().name.c_str();
    if (const int error = source.Recheck()) {
        return error;
    }
    if (::renameat2(folder, name, destFolder, targetName.c_str(), RENAME_NOREPLACE) == 0) {
        source.NoteChangeAfter();
        if (syncFolder) {
            SyncFolder(destFolder);
        }
        return 0;
    }
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) {
        return error;
    }
    // A file system (or a kernel) without the rename that never replaces:
    // link, which never replaces either, then unlink.
    if (::linkat(folder, name, destFolder, targetName.c_str(), 0) != 0) {
        return errno;
    }
    if (::unlinkat(folder, name, 0) != 0) {
        const int unlinkError = errno;
        ::unlinkat(destFolder, targetName.c_str(), 0);
        return unlinkError;
    }
    source.NoteChangeAfter();
    if (syncFolder) {
        SyncFolder(destFolder);
    }
    return 0;
}

}  // namespace

int RenameCheckedFile(CheckedFile& source, int destFolder, const std::string& targetName) {
    return RenameWithin(source, destFolder, targetName, true);
}

int MoveCheckedFile(CheckedFile& source, int destFolder, const std::string& targetName) {
    if (g_forceCopy.load()) {
        return CopyAcross(source, destFolder, targetName);
    }
    const int error = RenameCheckedFile(source, destFolder, targetName);
    return error == EXDEV ? CopyAcross(source, destFolder, targetName) : error;
}

int ReplaceByLink(CheckedFile& copy, CheckedFile& kept, LinkKind kind) {
    if (const int error = copy.Recheck()) {
        return error;
    }
    if (const int error = kept.Recheck()) {
        return error;
    }
    const FileIdentity& from = kept.Identity();
    const FileIdentity& to = copy.Identity();
    if (from.device == to.device && from.inode == to.inode) {
        return 0;  // two names of one file already
    }
    if (kind == LinkKind::Hard && from.device != to.device) {
        return EXDEV;
    }
    if (kind == LinkKind::Clone && !kept.Readable()) {
        return EACCES;
    }
    struct stat copyState {};
    if (::fstat(copy.Fd(), &copyState) != 0) {
        return errno;
    }
    const int folder = copy.FolderFd();
    char name[64];
    PendingName temporary;
    UniqueFd clone;
    int error = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::snprintf(name, sizeof name, ".mollwick-%s-%016llx.tmp",
                      kind == LinkKind::Hard ? "link" : "clone", NameNumber());
        if ((error = Fault(testing::ReplaceStep::MakeTemporary)) != 0) {
            break;
        }
        if (kind == LinkKind::Hard) {
            // By name, then checked to be the very file: its descriptor could
            // only be linked through /proc.
            error = ::linkat(kept.FolderFd(), kept.Location().name.c_str(), folder, name, 0) == 0
                        ? 0
                        : errno;
        } else {
            clone.Reset(
                ::openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
            error = clone ? 0 : errno;
        }
        if (error != EEXIST) {
            break;
        }
    }
    if (error != 0) {
        return error;
    }
    temporary.Set(folder, name);
    if (kind == LinkKind::Hard) {
        // The new name moved the kept file's status change time on.
        AcceptOwnChange(kept);
        struct stat made {};
        if (::fstatat(folder, name, &made, AT_SYMLINK_NOFOLLOW) != 0) {
            error = errno;
        } else if (!from.SameFile(made) || (error = Fault(testing::ReplaceStep::Check)) != 0) {
            error = error != 0 ? error : ESTALE;
        }
    } else {
        error = MakeClone(kept, clone.Get(), copyState);
    }
    if (error == 0 && !BeginCommit()) {
        error = EINTR;
    } else if (error == 0) {
        // Both still what was compared, then the copy's name goes over to the
        // new file in one step: the name never stands empty.
        error = copy.Recheck();
        if (error == 0) {
            error = kept.Recheck();
        }
        if (error == 0) {
            error = Fault(testing::ReplaceStep::Rename);
        }
        if (error == 0 && ::renameat(folder, name, folder, copy.Location().name.c_str()) != 0) {
            error = errno;
        }
        if (error == 0) {
            temporary.Forget();
            copy.NoteChangeAfter();
        }
        temporary.Remove();
        EndCommit(false);
        // The folder is not synced: whatever a crash keeps of it, the copy's
        // name reads the same bytes, and syncing costs milliseconds per file.
    }
    temporary.Remove();
    if (kind == LinkKind::Hard) {
        AcceptOwnChange(kept);  // the hidden name may have gone again
    }
    return error;
}

int TrashCheckedFile(CheckedFile& file, int filesFolder, int infoFolder,
                     const std::string& infoText, std::string& trashName) {
    // The file's own name, cut to leave room for ".trashinfo" and a number,
    // never inside a UTF-8 sequence.
    std::string base = file.Location().name;
    if (base.size() > 200) {
        std::size_t cut = 200;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        base.resize(cut);
    }
    for (int attempt = 1; attempt <= 200; ++attempt) {
        std::string name = base;
        if (attempt > 1 && attempt <= 100) {
            name += "." + std::to_string(attempt);
        } else if (attempt > 100) {
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, ".%016llx", NameNumber());
            name += suffix;
        }
        const std::string infoName = name + ".trashinfo";
        // Made anew: whoever makes the description first owns the name.
        UniqueFd info(::openat(infoFolder, infoName.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!info) {
            if (errno == EEXIST) {
                continue;
            }
            return errno;
        }
        PendingName pending;
        pending.Set(infoFolder, infoName.c_str());
        int error = WriteWhole(info.Get(), infoText);
        if (error == 0) {
            error = Fault(testing::ReplaceStep::WriteTrashInfo);
        }
        if (const int closeError = info.Close(); error == 0) {
            error = closeError;
        }
        if (error != 0) {
            return error;  // the description goes with pending
        }
        if (!BeginCommit()) {
            return EINTR;
        }
        error = Fault(testing::ReplaceStep::Rename);
        if (error == 0) {
            error = RenameWithin(file, filesFolder, name, false);
        }
        if (error == 0) {
            pending.Forget();
        }
        pending.Remove();
        EndCommit(false);
        if (error == 0) {
            trashName = name;
            return 0;
        }
        if (error != EEXIST) {
            return error;
        }
        // A file of that name lies in the trash without its description.
    }
    return EEXIST;
}

int ReplaceFileContent(const std::string& path, const std::string& text) {
    std::string target = path;
    struct stat st {};
    bool exists = ::lstat(target.c_str(), &st) == 0;
    // A device or a pipe cannot be renamed over, nor can a link to nothing yet
    // be replaced without losing the link: those are written through as they
    // are (there is no older file to keep whole).
    bool writeThrough = false;
    if (exists && S_ISLNK(st.st_mode)) {
        // Through a link: the file it names is replaced, the link stays.
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
        if (resolved) {
            target = resolved.get();
            exists = ::lstat(target.c_str(), &st) == 0;
        } else {
            exists = ::stat(path.c_str(), &st) == 0;
            writeThrough = true;
        }
    }
    if (writeThrough || (exists && !S_ISREG(st.st_mode))) {
        UniqueFd fd(
            ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
        if (!fd) {
            return errno;
        }
        const int error = WriteWhole(fd.Get(), text);
        const int closeError = fd.Close();
        return error != 0 ? error : closeError;
    }
    UniqueFd folder(::open(FolderOf(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        return errno;
    }
    // The new file is an ordinary one of its owner's, readable as the old one was.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t mode = exists ? (st.st_mode & 0777) : (0666 & ~mask);
    // Written unnamed where the file system allows, so that a program ended
    // half way leaves nothing behind; it gets a hidden name only to be
    // renamed over the old file.
    char hidden[64];
    std::random_device seed;
    const auto pickName = [&] {
        std::snprintf(hidden, sizeof hidden, ".mollwick-write-%08x.tmp",
                      static_cast<unsigned>(seed()));
    };
    UniqueFd fd(::openat(folder.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    const bool unnamed = static_cast<bool>(fd);
    for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
        pickName();
        fd.Reset(::openat(folder.Get(), hidden,
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (!fd && errno != EEXIST) {
            break;
        }
    }
    if (!fd) {
        return errno;
    }
    if (exists) {
        // Replaced for its owner: an export written by root over a user's file
        // stays the user's.
        (void)::fchown(fd.Get(), st.st_uid, st.st_gid);
    }
    (void)::fchmod(fd.Get(), mode);
    int error = WriteWhole(fd.Get(), text);
    if (error == 0 && ::fsync(fd.Get()) != 0) {
        error = errno;
    }
    bool named = !unnamed;
    if (error == 0 && unnamed) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd.Get());
        for (int attempt = 0; attempt < 16 && !named; ++attempt) {
            pickName();
            if (::linkat(AT_FDCWD, link, folder.Get(), hidden, AT_SYMLINK_FOLLOW) == 0) {
                named = true;
            } else if (errno != EEXIST) {
                error = errno;
                break;
            }
        }
        if (!named && error == 0) {
            error = EEXIST;
        }
    }
    if (const int closeError = fd.Close(); error == 0) {
        error = closeError;
    }
    if (error == 0 && ::renameat(folder.Get(), hidden, folder.Get(), NameOf(target).c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        if (named) {
            ::unlinkat(folder.Get(), hidden, 0);
        }
        return error;
    }
    SyncFolder(folder.Get());
    return 0;
}

bool HoldOrCleanUpForSignal(int signal) {
    for (;;) {
        int state = g_moveState.load();
        switch (state) {
            case kCommitting:
                if (g_moveState.compare_exchange_weak(state, kCommitInterrupted)) {
                    g_heldSignal = signal;
                    return true;
                }
                break;
            case kCommitInterrupted:
                return true;
            case kNamedTemporary:
                if (g_moveState.compare_exchange_weak(state, kEnding)) {
                    ::unlinkat(g_temporaryFolder, g_temporaryName, 0);
                    return false;
                }
                break;
            case kIdle:
                if (g_moveState.compare_exchange_weak(state, kEnding)) {
                    return false;
                }
                break;
            default:
                return false;
        }
    }
}

namespace {
extern "C" void OnTerminationSignal(int signal) {
    if (HoldOrCleanUpForSignal(signal)) {
        return;  // raised again once the file in hand is in place
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}
}  // namespace

void EndCleanlyOnTermination() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnTerminationSignal;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

void RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

std::string ExecutableFolder() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return std::string();
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<std::size_t>(n));
            const std::size_t slash = path.rfind('/');
            return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

namespace testing {
void SetCopyFault(long long failAfterBytes, bool forceCopy) {
    g_copyFaultAfter = failAfterBytes;
    g_forceCopy = forceCopy;
}
void SetCopyStepHook(void (*hook)(CopyStep)) {
    g_copyStepHook = hook;
}
void SetNoUnnamedTemporary(bool on) {
    g_noUnnamedTemporary = on;
}
void SetRemoveStepHook(void (*hook)(RemoveStep, void*), void* context) {
    g_removeStepContext = context;
    g_removeStepHook = hook;
}
void SetReplaceFault(ReplaceStep step, int error) {
    g_faultError = error;
    g_faultStep = error == 0 ? -1 : static_cast<int>(step);
}
void SetCloneByCopy(bool on) {
    g_cloneByCopy = on;
}
}  // namespace testing

}  // namespace mollwick
