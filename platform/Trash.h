#pragma once

#include <sys/types.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/FileOperations.h"
#include "platform/UniqueFd.h"

namespace mollwick {

// The user's home trash: $XDG_DATA_HOME/Trash, or ~/.local/share/Trash when
// that is not set (a value that is not an absolute path counts as not set).
// Empty when no home is known.
std::string HomeTrashFolder();

// The trash as desktops share it, in the layout freedesktop.org sets out:
// a file on the file system of the home trash goes there; a file on another
// file system goes to the trash at the top of that file system's mount, the
// shared $top/.Trash/$uid when $top/.Trash is a sticky folder and no link,
// else $top/.Trash-$uid. Each trash holds the files in files/ and, for each,
// a description in info/NAME.trashinfo: where it lay (an absolute path in the
// home trash, one relative to the mount's top elsewhere) and when it was
// trashed. A file is never copied to another file system: with no trash on
// its own, it stays.
class Trash {
public:
    Trash(std::string homeTrash, uid_t uid);
    // Syncs the folders of the trashes used.
    ~Trash();
    Trash(const Trash&) = delete;
    Trash& operator=(const Trash&) = delete;

    // Moves the checked file into its trash, making the trash folders it
    // needs. Returns 0, or the errno (the file then stays where it was);
    // noTrash tells that no trash could be found or made for it.
    int Put(CheckedFile& file, bool& noTrash);

    // The trash folder and the name the last file put went to.
    const std::string& LastFolder() const { return m_lastFolder; }
    const std::string& LastName() const { return m_lastName; }

private:
    struct Place;
    // The trash for a file in the folder at resolved path folderPath, opened
    // (and made) once per action: 0 or the errno.
    int PlaceFor(const CheckedFile& file, const std::string& folderPath, Place*& place);
    int OpenHome(Place& place);
    int OpenOnMount(const std::string& top, Place& place);

    std::string m_homeTrash;
    uid_t m_uid;
    std::map<std::string, std::unique_ptr<Place>> m_places;  // by trash folder
    // For each folder (and mount) met: which trash (a key of m_places), and
    // the top of the mount for a trash there (empty: the home trash).
    std::map<std::string, std::pair<std::string, std::string>> m_decided;
    std::string m_lastFolder;
    std::string m_lastName;
};

// The text of a description: "[Trash Info]", Path= with the path's bytes
// escaped as a URL's are, and DeletionDate= local time as YYYY-MM-DDThh:mm:ss.
std::string TrashInfoText(const std::string& path, std::time_t deletedAt);

}  // namespace mollwick
