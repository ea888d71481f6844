#include "engine/SearchFilters.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "platform/UniqueFd.h"

namespace mollwick {

bool SearchFilters::Excludes(const std::string& name) const {
    for (const std::string& pattern : excludes) {
        if (::fnmatch(pattern.c_str(), name.c_str(), 0) == 0) {
            return true;
        }
    }
    return false;
}

bool SearchFilters::IsProtected(dev_t device, ino_t inode) const {
    for (const ProtectedFolder& folder : protectedFolders) {
        if (folder.device == device && folder.inode == inode) {
            return true;
        }
    }
    return false;
}

bool SearchFilters::IsUnderProtected(int fd, const std::string& path) const {
    if (protectedFolders.empty()) {
        return false;
    }
    // Up through "..", as the system sees the tree: no name can hide a parent.
    UniqueFd current(::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    bool climbed = static_cast<bool>(current) && ::fstat(current.Get(), &st) == 0;
    // A tree deeper than this is no tree a user made.
    for (int depth = 0; climbed && depth < 4096; ++depth) {
        if (IsProtected(st.st_dev, st.st_ino)) {
            return true;
        }
        UniqueFd parent(::openat(current.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat above {};
        if (!parent || ::fstat(parent.Get(), &above) != 0) {
            climbed = false;
            break;
        }
        if (above.st_dev == st.st_dev && above.st_ino == st.st_ino) {
            return false;  // the root
        }
        current = std::move(parent);
        st = above;
    }
    // A parent that cannot be looked up (no search right on a folder on the
    // way): the resolved names tell instead.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) {
        return false;
    }
    const std::string mine = std::string(resolved.get()) + '/';
    for (const ProtectedFolder& folder : protectedFolders) {
        const std::string theirs =
            folder.resolvedPath.ends_with('/') ? folder.resolvedPath : folder.resolvedPath + '/';
        if (!folder.resolvedPath.empty() && mine.starts_with(theirs)) {
            return true;
        }
    }
    return false;
}

}  // namespace mollwick
