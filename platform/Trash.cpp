#include "platform/Trash.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace mollwick {

struct Trash::Place {
    std::string folder;  // the trash folder, for the record
    std::string top;     // the mount's top for a trash there; empty for the home trash
    UniqueFd files;
    UniqueFd info;
};

namespace {

// The mount a file lies on, as the system numbers mounts; -1 when the system
// does not tell. Two names on one file system can lie on two mounts (a bind
// mount), and a rename between those fails as across file systems.
struct Where {
    dev_t device = 0;
    long long mount = -1;
    bool Same(const Where& other) const {
        return device == other.device && (mount < 0 || other.mount < 0 || mount == other.mount);
    }
};

// Where the file at path (relative to folder; empty: folder itself) lies.
bool WhereIs(int folder, const char* path, Where& where) {
    struct statx sx {};
    const int flags = path[0] == 0 ? AT_EMPTY_PATH : 0;
    if (::statx(folder, path, flags, STATX_INO | STATX_MNT_ID, &sx) == 0) {
        where.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        where.mount =
            (sx.stx_mask & STATX_MNT_ID) != 0 ? static_cast<long long>(sx.stx_mnt_id) : -1;
        if (where.mount >= 0) {
            return true;
        }
    } else if (errno != ENOSYS) {
        return false;
    }
    // An older system: the descriptor's own report.
    UniqueFd opened;
    int fd = folder;
    if (path[0] != 0) {
        opened.Reset(::openat(folder, path, O_PATH | O_CLOEXEC));
        fd = opened.Get();
    }
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        return false;
    }
    where = Where{st.st_dev, -1};
    char info[64];
    std::snprintf(info, sizeof info, "/proc/self/fdinfo/%d", fd);
    std::ifstream lines(info);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("mnt_id:")) {
            where.mount = std::strtoll(line.c_str() + 7, nullptr, 10);
        }
    }
    return true;
}

bool WhereIs(const std::string& path, Where& where) {
    return WhereIs(AT_FDCWD, path.c_str(), where);
}

std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// The folder's name with every link resolved, as the system knows the open folder.
std::string ResolvedFolder(const CheckedFile& file) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", file.FolderFd());
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink(link, buffer.data(), buffer.size());
        if (n < 0) {
            break;
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<std::size_t>(n));
            if (!path.empty() && path[0] == '/' && !path.ends_with(" (deleted)")) {
                return path;
            }
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(file.Location().folder.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// Opens the folder name of parent, making it (mode 0700) when missing; a link
// there is refused. With owner set, the folder must belong to that user.
int OpenOrMake(int parent, const char* name, UniqueFd& folder, const uid_t* owner) {
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
        return errno;
    }
    folder.Reset(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        return errno == ELOOP ? ENOTDIR : errno;
    }
    struct stat st {};
    if (::fstat(folder.Get(), &st) != 0) {
        return errno;
    }
    if (owner != nullptr && st.st_uid != *owner) {
        folder.Reset();
        return EPERM;  // someone else's folder: what went there would be theirs to read
    }
    return 0;
}

// Makes every folder of an absolute path that is missing.
int MakeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return errno;
        }
        if (slash == std::string::npos) {
            return 0;
        }
    }
}

std::string EscapedForUrl(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || c == '-' || c == '_' || c == '.' || c == '~' ||
            c == '/') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

}  // namespace

std::string HomeTrashFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') {
        return std::string(data) + "/Trash";
    }
    const char* home = std::getenv("HOME");
    std::string folder = home != nullptr && home[0] == '/' ? home : "";
    if (folder.empty()) {
        if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
            folder = entry->pw_dir;
        }
    }
    return folder.empty() || folder[0] != '/' ? std::string() : folder + "/.local/share/Trash";
}

std::string TrashInfoText(const std::string& path, std::time_t deletedAt) {
    std::tm local{};
    ::localtime_r(&deletedAt, &local);
    char date[80];
    std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return "[Trash Info]\nPath=" + EscapedForUrl(path) + "\nDeletionDate=" + date + "\n";
}

Trash::Trash(std::string homeTrash, uid_t uid) : m_homeTrash(std::move(homeTrash)), m_uid(uid) {}

// The names of the files put in the trash reach the disk once, at the end,
// rather than at the cost of a sync per file (a sync of the whole file system
// would also wait for whatever else is being written there).
Trash::~Trash() {
    for (const auto& [folder, place] : m_places) {
        (void)::fsync(place->info.Get());
        (void)::fsync(place->files.Get());
    }
}

int Trash::OpenHome(Place& place) {
    // The user's own folders: links on the way are the user's choice.
    if (const int error = MakeFolders(m_homeTrash)) {
        return error;
    }
    UniqueFd trash(::open(m_homeTrash.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!trash) {
        return errno;
    }
    if (const int error = OpenOrMake(trash.Get(), "files", place.files, nullptr)) {
        return error;
    }
    return OpenOrMake(trash.Get(), "info", place.info, nullptr);
}

int Trash::OpenOnMount(const std::string& top, Place& place) {
    UniqueFd topFolder(::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!topFolder) {
        return errno;
    }
    const std::string uid = std::to_string(m_uid);
    UniqueFd trash;
    // The shared trash: a sticky folder made by the administrator, never a
    // link, holding one folder per user.
    UniqueFd shared(
        ::openat(topFolder.Get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (shared && ::fstat(shared.Get(), &st) == 0 && (st.st_mode & S_ISVTX) != 0 &&
        OpenOrMake(shared.Get(), uid.c_str(), trash, &m_uid) == 0) {
        place.folder = (top == "/" ? "" : top) + "/.Trash/" + uid;
    } else {
        const std::string own = ".Trash-" + uid;
        if (const int error = OpenOrMake(topFolder.Get(), own.c_str(), trash, &m_uid)) {
            return error;
        }
        place.folder = (top == "/" ? "" : top) + "/" + own;
    }
    if (const int error = OpenOrMake(trash.Get(), "files", place.files, &m_uid)) {
        return error;
    }
    return OpenOrMake(trash.Get(), "info", place.info, &m_uid);
}

int Trash::PlaceFor(const CheckedFile& file, const std::string& folderPath, Place*& place) {
    Where fileWhere{file.Identity().device, -1};
    WhereIs(file.Fd(), "", fileWhere);
    // Which trash takes the files of a folder, decided once per folder.
    const std::string decisionKey = folderPath + '\0' + std::to_string(fileWhere.device) + ':' +
                                    std::to_string(fileWhere.mount);
    auto decided = m_decided.find(decisionKey);
    if (decided == m_decided.end()) {
        // The home trash takes the files of its own mount. It may not exist
        // yet: the nearest folder above it that does tells where it would be.
        std::string key;
        std::string top;
        if (!m_homeTrash.empty()) {
            for (std::string existing = m_homeTrash;; existing = ParentOf(existing)) {
                if (Where homeWhere; WhereIs(existing, homeWhere)) {
                    if (homeWhere.Same(fileWhere)) {
                        key = m_homeTrash;
                    }
                    break;
                }
                if (existing == "/") {
                    break;
                }
            }
        }
        if (key.empty()) {
            // The top of the file's mount: up from its folder while the mount stays.
            top = folderPath;
            while (top != "/") {
                const std::string parent = ParentOf(top);
                Where parentWhere;
                if (!WhereIs(parent, parentWhere) || !parentWhere.Same(fileWhere)) {
                    break;
                }
                top = parent;
            }
            key = top;
        }
        decided = m_decided.emplace(decisionKey, std::make_pair(key, top)).first;
    }
    const auto& [key, top] = decided->second;
    auto found = m_places.find(key);
    if (found != m_places.end()) {
        place = found->second.get();
        return 0;
    }
    auto made = std::make_unique<Place>();
    int error = 0;
    if (top.empty()) {
        made->folder = m_homeTrash;
        error = OpenHome(*made);
    } else {
        made->top = top;
        error = OpenOnMount(top, *made);
    }
    if (error != 0) {
        return error;  // tried again for the next file: a folder may appear
    }
    struct stat st {};
    if (::fstat(made->files.Get(), &st) != 0) {
        return errno;
    }
    if (st.st_dev != fileWhere.device) {
        return EXDEV;
    }
    place = made.get();
    m_places.emplace(key, std::move(made));
    return 0;
}

int Trash::Put(CheckedFile& file, bool& noTrash) {
    noTrash = false;
    const std::string folderPath = ResolvedFolder(file);
    if (folderPath.empty()) {
        return errno != 0 ? errno : ENOENT;
    }
    Place* place = nullptr;
    if (const int error = PlaceFor(file, folderPath, place)) {
        noTrash = true;
        return error;
    }
    std::string path = (folderPath == "/" ? "" : folderPath) + "/" + file.Location().name;
    if (!place->top.empty()) {
        // Relative to the top of the mount, so that the trash still tells where
        // the file lay when the volume is mounted elsewhere.
        path.erase(0, place->top == "/" ? 1 : place->top.size() + 1);
    }
    std::string name;
    if (const int error = TrashCheckedFile(file, place->files.Get(), place->info.Get(),
                                           TrashInfoText(path, std::time(nullptr)), name)) {
        return error;
    }
    m_lastFolder = place->folder;
    m_lastName = name;
    return 0;
}

}  // namespace mollwick
