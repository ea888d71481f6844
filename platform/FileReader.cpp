/*
 * Opens one file without blocking, optionally refusing anything but a regular file, and reads it
 * from its start through the held descriptor. Each reader counts the bytes it has returned, so
 * that the process-wide test fault kept in atomics can fail a read once that count would pass its
 * threshold. A hook runs after reads.
 */
#include "platform/FileReader.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace mollwick {
namespace {
std::atomic<std::uint64_t> g_openCount{0};
std::atomic<void (*)()> g_readHook{nullptr};
std::atomic<long long> g_readFaultAfter{-1};
std::atomic<int> g_readFaultError{EIO};

// O_NONBLOCK keeps open from waiting on a FIFO with no writer; O_NOCTTY keeps a terminal opened
// here from becoming the controlling one.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

void AfterRead() {
    if (void (*hook)() = g_readHook.load(std::memory_order_relaxed)) {
        hook();
    }
}
}  // namespace

FileReader::FileReader(const std::string& path, Kind kind) {
    Take(::open(path.c_str(), kOpenFlags), kind);
}

FileReader::FileReader(int folder, const char* name, Kind kind) {
    Take(::openat(folder, name, kOpenFlags), kind);
}

void FileReader::Take(int fd, Kind kind) {
    if (fd < 0) {
        return;
    }
    g_openCount.fetch_add(1, std::memory_order_relaxed);
    UniqueFd opened(fd);
    // With LengthKnown the descriptor is kept whatever it names. With MustBeRegular, a failed
    // fstat or any other kind of file leaves the reader without a file.
    if (kind == Kind::MustBeRegular) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            return;
        }
    }
    m_fd = std::move(opened);
}

bool FileReader::FailsNow(std::size_t size) {
    const long long after = g_readFaultAfter.load(std::memory_order_relaxed);
    // The whole read fails once it would end past the threshold. With after 100 and 80 bytes read,
    // a read of 20 passes (100) and one of 30 fails (110).
    if (after < 0 || m_bytesRead + size <= static_cast<std::uint64_t>(after)) {
        return false;
    }
    errno = g_readFaultError.load(std::memory_order_relaxed);
    m_fd.Reset();  // a failed device gives nothing more either
    return true;
}

ssize_t FileReader::Read(std::uint8_t* buffer, std::size_t size) {
    if (!m_fd) {
        return -1;
    }
    // Loops until size bytes are read or the file ends, retrying on EINTR. An error midway drops
    // what was read and returns -1.
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t n = ::read(m_fd.Get(), buffer + filled, size - filled);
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
    // The fault is judged on the bytes actually read and after they are in buffer, so a failing
    // read still fills it but reports -1.
    if (FailsNow(filled)) {
        return -1;
    }
    m_bytesRead += filled;
    AfterRead();
    return static_cast<ssize_t>(filled);
}

bool FileReader::SkipTo(std::uint64_t offset) {
    if (!m_fd || ::lseek(m_fd.Get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
        return false;
    }
    m_bytesRead = offset;
    return true;
}

ssize_t FileReader::ReadOnce(std::uint8_t* buffer, std::size_t size) {
    if (!m_fd) {
        return -1;
    }
    ssize_t n;
    do {
        n = ::read(m_fd.Get(), buffer, size);
    } while (n < 0 && errno == EINTR);
    // Only a read that returned bytes can trigger the fault. The hook runs after every attempt,
    // also an end of file or an error.
    if (n > 0 && FailsNow(static_cast<std::size_t>(n))) {
        return -1;
    }
    if (n > 0) {
        m_bytesRead += static_cast<std::uint64_t>(n);
    }
    AfterRead();
    return n;
}

void FileReader::ReadSoon(std::size_t size) {
    // This is advice only and its result is ignored. A size of 0 asks for the whole file.
    if (m_fd) {
        (void)::posix_fadvise(m_fd.Get(), 0, static_cast<off_t>(size), POSIX_FADV_WILLNEED);
    }
}

bool RegularFileSize(const std::string& path, std::uint64_t& size) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool MayReadEveryFile() {
    // Computed once per process on the first call, from the calling thread's effective
    // capabilities; a failed capget counts as no.
    static const bool may = [] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
        if (::syscall(SYS_capget, &header, data) != 0) {
            return false;
        }
        const std::uint32_t either = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        return (data[0].effective & either) != 0;
    }();
    return may;
}

namespace testing {
std::uint64_t FileReaderOpenCount() {
    return g_openCount.load(std::memory_order_relaxed);
}

void SetFileReadHook(void (*hook)()) {
    g_readHook.store(hook, std::memory_order_relaxed);
}

void SetReadFault(long long failAfterBytes, int error) {
    g_readFaultError.store(error, std::memory_order_relaxed);
    g_readFaultAfter.store(failAfterBytes, std::memory_order_relaxed);
}
}  // namespace testing

}  // namespace mollwick
