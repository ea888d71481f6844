#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>

namespace mollwick {

// Which file, in which state: what a search records of a file, what the cache
// remembers digests for, and what an action checks again before it touches
// the file. The status change time matters: size and modification time can be
// put back by anyone who may write the file, the status change time cannot.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;  // nanoseconds since 1970, as one word each
    std::int64_t changedNs = 0;

    static FileIdentity Of(const struct stat& st) {
        return FileIdentity{st.st_dev, st.st_ino, static_cast<std::uint64_t>(st.st_size),
                            ToNs(st.st_mtim), ToNs(st.st_ctim)};
    }
    // A regular file that is still this one, in this state.
    bool Matches(const struct stat& st) const { return S_ISREG(st.st_mode) && *this == Of(st); }
    bool SameFile(const struct stat& st) const { return st.st_dev == device && st.st_ino == inode; }
    bool SameFile(const FileIdentity& other) const {
        return other.device == device && other.inode == inode;
    }
    bool operator==(const FileIdentity&) const = default;

    timespec Modified() const { return FromNs(modifiedNs); }
    timespec Changed() const { return FromNs(changedNs); }
    static std::int64_t ToNs(const timespec& time) {
        return std::int64_t{time.tv_sec} * 1000000000 + time.tv_nsec;
    }
    // Rounds down, so that a time before 1970 keeps 0 <= tv_nsec < 10^9.
    static timespec FromNs(std::int64_t ns) {
        std::int64_t seconds = ns / 1000000000;
        std::int64_t rest = ns % 1000000000;
        if (rest < 0) {
            rest += 1000000000;
            --seconds;
        }
        return timespec{static_cast<std::time_t>(seconds), static_cast<long>(rest)};
    }
};

}  // namespace mollwick
