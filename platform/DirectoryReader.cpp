/*
 * Lists a folder with raw getdents64 reads into a fixed buffer and fills one FileInfo per entry,
 * either from its stat details or, for regular files when deferred, leaving those to the shared
 * FolderHandle. Open keeps the folder's descriptor and identity; Next walks the buffer record by
 * record and calls Fill when it is used up.
 */
#include "platform/DirectoryReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mollwick {

namespace {

// One read of a listing takes as many entries as fit here.
constexpr std::size_t kListingBuffer = 16 * 1024;

void TakeDetails(const struct stat& st, FileInfo& info) {
    info.isFolder = S_ISDIR(st.st_mode);
    info.isRegularFile = S_ISREG(st.st_mode);
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.modified = st.st_mtim;
    info.changed = st.st_ctim;
    info.device = st.st_dev;
    info.inode = st.st_ino;
    info.hasOtherNames = st.st_nlink > 1;
}

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

}  // namespace

// The flag clears first, so a failed lookup is not retried; with AT_SYMLINK_NOFOLLOW, a name
// swapped for a link since the listing reads as neither folder nor file.
void FolderHandle::ReadDeferredDetails(FileInfo& info) const {
    info.detailsDeferred = false;
    struct stat st {};
    if (::fstatat(m_fd.Get(), info.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
        info.isFolder = false;
        info.isRegularFile = false;
        return;
    }
    TakeDetails(st, info);
}

DirectoryReader::DirectoryReader(const std::string& folder, Details details) : m_details(details) {
    Open(::open(folder.c_str(), kOpenFlags));
}

DirectoryReader::DirectoryReader(const FolderHandle& parent, const std::string& name,
                                 Details details, bool followLink)
    : m_details(details) {
    // Without followLink, O_NOFOLLOW makes the open fail when the name is a link; O_DIRECTORY
    // makes it fail on anything but a folder.
    Open(::openat(parent.Descriptor(), name.c_str(), kOpenFlags | (followLink ? 0 : O_NOFOLLOW)));
}

void DirectoryReader::Open(int descriptor) {
    // Owning the descriptor at once closes it on either early return.
    UniqueFd fd(descriptor);
    if (!fd) {
        m_error = errno;
        return;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        m_error = errno;
        return;
    }
    m_device = st.st_dev;
    m_inode = st.st_ino;
    m_folder = std::make_shared<const FolderHandle>(std::move(fd));
    m_buffer = std::make_unique<char[]>(kListingBuffer);
}

DirectoryReader::~DirectoryReader() = default;

bool DirectoryReader::Fill() {
    if (m_ended || !m_folder) {
        return false;
    }
    const ssize_t filled = ::getdents64(m_folder->Descriptor(), m_buffer.get(), kListingBuffer);
    // getdents64 returns 0 at the end of the listing and -1 on failure.
    if (filled <= 0) {
        m_ended = true;  // the end, or a listing that failed part way: what came is kept
        return false;
    }
    m_filled = static_cast<std::size_t>(filled);
    m_next = 0;
    return true;
}

bool DirectoryReader::Next(FileInfo& info) {
    if (m_next >= m_filled && !Fill()) {
        return false;
    }
    dirent64 entry;
    const char* raw = m_buffer.get() + m_next;
    // The record may sit at any offset the file system chose: copy its head.
    std::memcpy(&entry, raw, offsetof(dirent64, d_name));
    // d_reclen is the whole record, padding included, so m_next lands on the next one.
    m_next += entry.d_reclen;
    const char* name = raw + offsetof(dirent64, d_name);

    // Every field is reset, since the caller may reuse one FileInfo for every entry.
    info.name = name;
    // So "." and ".." count as hidden too.
    info.isHidden = name[0] == '.';
    info.isFolder = false;
    info.isRegularFile = false;
    info.isSymlink = false;
    info.size = 0;
    info.modified = timespec{};
    info.changed = timespec{};
    info.device = 0;
    info.inode = 0;
    info.hasOtherNames = false;
    info.detailsDeferred = false;

    const int fd = m_folder->Descriptor();
    // Other kinds, and DT_UNKNOWN from file systems that leave d_type unset, fall through to
    // fstatat.
    if (m_details == Details::DeferForRegularFiles) {
        if (entry.d_type == DT_REG) {
            info.isRegularFile = true;
            info.detailsDeferred = true;
            return true;
        }
        if (entry.d_type == DT_DIR) {
            info.isFolder = true;  // a walk learns what it needs when it enters it
            return true;
        }
    }
    struct stat st {};
    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return true;
    }
    if (S_ISLNK(st.st_mode)) {
        info.isSymlink = true;
        // What the link points at decides; a dangling link is neither.
        struct stat target {};
        if (::fstatat(fd, name, &target, 0) == 0) {
            st = target;
        } else {
            return true;
        }
    }
    TakeDetails(st, info);
    return true;
}

}  // namespace mollwick
