#pragma once

#include <sys/types.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace mollwick {

// A folder whose files no action may touch, known by its identity: the same
// folder reached under another name (a link, a bind mount, a relative name)
// is still the same folder, and so is everything below it.
struct ProtectedFolder {
    dev_t device = 0;
    ino_t inode = 0;
    // Its name with every link resolved, for a source folder whose parents
    // cannot be looked up one by one.
    std::string resolvedPath;
};

// What the command line can add to a search. The window never sets them: it
// then takes files of every size, excludes nothing, crosses into other file
// systems and protects nothing.
struct SearchFilters {
    std::uint64_t minSize = 0;
    std::uint64_t maxSize = std::numeric_limits<std::uint64_t>::max();
    // Patterns (as the shell's) matched against each file's and folder's name;
    // a folder that matches is not entered, a file that matches is counted
    // but not compared.
    std::vector<std::string> excludes;
    // Enter no folder on another file system than its source folder's.
    bool oneFileSystem = false;
    std::vector<ProtectedFolder> protectedFolders;

    bool Excludes(const std::string& name) const;
    bool PassesSize(std::uint64_t size) const { return size >= minSize && size <= maxSize; }
    bool IsProtected(dev_t device, ino_t inode) const;
    // Whether the folder open as fd, or a folder it lies in, is protected;
    // path is its name as the user gave it.
    bool IsUnderProtected(int fd, const std::string& path) const;
};

}  // namespace mollwick
