#pragma once

#include <sys/types.h>

#include <cerrno>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/UniqueFd.h"

namespace mollwick {

// Reads one regular file from its start. Opening never blocks: a FIFO or a
// device is refused instead of read.
class FileReader {
public:
    // A caller that knows the length the file must have, and stops reading
    // past it, needs no check that this is a regular file: a FIFO or a device
    // put there since then gives the wrong length instead of a hang.
    enum class Kind { MustBeRegular, LengthKnown };
    explicit FileReader(const std::string& path, Kind kind = Kind::MustBeRegular);
    // The entry name of the open folder folder: one name to look up, not a path.
    FileReader(int folder, const char* name, Kind kind);
    FileReader() = default;  // no file
    FileReader(FileReader&&) noexcept = default;
    FileReader& operator=(FileReader&&) noexcept = default;

    bool IsOpen() const { return static_cast<bool>(m_fd); }
    // Fills buffer as far as the file allows: the bytes read, fewer than size
    // only at the end of the file, or -1 on a read error.
    ssize_t Read(std::uint8_t* buffer, std::size_t size);
    // Goes to offset from the start, to read on from there; false on failure.
    bool SkipTo(std::uint64_t offset);
    // One read: for a regular file, fewer bytes than asked only at its end.
    ssize_t ReadOnce(std::uint8_t* buffer, std::size_t size);
    // Asks the system to bring the first size bytes in from the disk now,
    // without waiting for them.
    void ReadSoon(std::size_t size);

private:
    void Take(int fd, Kind kind);
    // The test seam's read failure, when a read of size bytes would take this
    // reader past it.
    bool FailsNow(std::size_t size);

    UniqueFd m_fd;
    std::uint64_t m_bytesRead = 0;
};

// The size of the regular file at path, following links; false when there is
// no such file.
bool RegularFileSize(const std::string& path, std::uint64_t& size);

// Whether this process may read every file whatever its permissions (it has
// the capability to pass over them, as root has).
bool MayReadEveryFile();

namespace testing {
// How many files FileReader has opened in this process.
std::uint64_t FileReaderOpenCount();
// Runs after every read of a FileReader, on the reading thread (null: none).
void SetFileReadHook(void (*hook)());
// Makes every FileReader fail a read with error (EIO, say) once it has read
// this many bytes of its file; a negative value turns the fault off. The read
// twin of the copy fault of FileOperations.
void SetReadFault(long long failAfterBytes, int error = EIO);
}  // namespace testing

}  // namespace mollwick
