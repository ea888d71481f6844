#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace mollwick {

// An open descriptor that closes when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int Release() { return std::exchange(m_fd, -1); }
    void Reset(int fd = -1) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }
    // Closes now and reports the errno of a failed close (a write that did not
    // reach the file can show only here), 0 otherwise.
    int Close() {
        int error = 0;
        if (m_fd >= 0 && ::close(std::exchange(m_fd, -1)) != 0) {
            error = errno;
        }
        return error;
    }

private:
    int m_fd = -1;
};

}  // namespace mollwick
