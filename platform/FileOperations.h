#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/FileIdentity.h"
#include "platform/UniqueFd.h"

namespace mollwick {

// Where a file lies: its folder, ending in "/", of which the first rootLength
// characters are the source folder as the user named it (opened as given,
// links and all); every folder below it is entered without following a link.
struct FileLocation {
    std::string folder;
    std::size_t rootLength = 0;
    std::string name;

    std::string FullPath() const { return folder + name; }
};

// Opens the folder of location as its comment says. Returns 0, or the errno:
// ELOOP or ENOTDIR when a folder below the root is now a link or no folder.
int OpenFolderOf(const FileLocation& location, UniqueFd& folder);

// A file reached without following any link and found to be the very file a
// search recorded. It stays open, so what is compared is what is removed.
class CheckedFile {
public:
    // Returns 0, ESTALE when the entry is not the recorded file any more (another
    // file, a link, a folder, or the same file changed), or the errno.
    int Open(const FileLocation& location, const FileIdentity& expected);
    // Whether the open file and the name in its folder are still the recorded
    // file as it was: 0 or ESTALE (or the errno of the look).
    int Recheck() const;
    // Adopts a new status change time of this file: one the action itself
    // caused by removing or moving another name of it.
    void AcceptChangeTime(const timespec& changed) {
        m_expected.changedNs = FileIdentity::ToNs(changed);
    }

    bool IsOpen() const { return static_cast<bool>(m_file); }
    // Open for reading, not only for its checks: the process may read it.
    bool Readable() const { return m_readable; }
    int Fd() const { return m_file.Get(); }
    int FolderFd() const { return m_folder.Get(); }
    const FileLocation& Location() const { return m_location; }
    const FileIdentity& Identity() const { return m_expected; }
    void Close();

    // Removes the name after a last look that it still names this file.
    // Returns 0 or the errno (ESTALE when it no longer does).
    int Remove();
    // Removes the name only while kept, a copy that stays, still is there as
    // checked, looked at once more while this file is locked exclusively and
    // kept shared: two runs that each keep the copy the other removes can
    // never both remove theirs, as only one can hold both locks at a time and
    // the other then finds its kept copy gone. A lock held elsewhere leaves
    // the file (EWOULDBLOCK). When kept is another name of this very file,
    // that file must have another link too (a file mounted over a second name
    // is still one link). Returns 0 or the errno (ESTALE when this file
    // changed); keptFailed is set when the file stayed for kept's sake.
    int RemoveKeeping(CheckedFile& kept, bool& keptFailed);
    // The status change time of the file once the action has removed or moved
    // this name (other names of the file see the same time); valid after a
    // successful Remove or move.
    const timespec& ChangedAfter() const { return m_changedAfter; }
    // Reads that time from the open file, right after the name went.
    void NoteChangeAfter();

private:
    FileLocation m_location;
    FileIdentity m_expected;
    UniqueFd m_folder;
    UniqueFd m_file;
    timespec m_changedAfter{};
    bool m_readable = false;
};

// Compares two open files byte for byte from their start, over size bytes, and
// checks both end there. Returns 0 and sets same, or the errno of a read.
int CompareContent(int fdA, int fdB, std::uint64_t size, bool& same);

// Moves the checked file into the open folder destFolder under targetName,
// never replacing an existing file: 0, EEXIST when the name is taken, ESTALE
// when the source changed meanwhile, or the errno. Across file systems the
// copy is made in an unnamed temporary (a hidden named one where the file
// system has none), with its holes, owner and group when allowed (otherwise
// without the set-user and set-group bits), mode, times and extended
// attributes, synced and linked into place; only then is the source removed,
// after one more look that it is still the file that was copied. A failure at
// any point leaves the source whole and nothing under the target name.
int MoveCheckedFile(CheckedFile& source, int destFolder, const std::string& targetName);

// Moves the checked file into the open folder destFolder under targetName by
// a rename that never replaces and never copies: 0, EEXIST when the name is
// taken, EXDEV when the folder is on another file system, ESTALE when the
// file changed meanwhile, or the errno.
int RenameCheckedFile(CheckedFile& source, int destFolder, const std::string& targetName);

enum class LinkKind {
    Hard,   // another name of the kept file (same file system only)
    Clone,  // a file of its own that shares the kept file's data until either is written
};

// Replaces the checked file copy by a hard link to, or a copy-on-write clone
// of, the checked file kept; the caller has compared the two byte for byte.
// The new file is made under a hidden name in the copy's folder and checked,
// then renamed over the copy, after a last look that both are still what was
// compared; a clone takes the copy's owner, mode, times and extended
// attributes. Returns 0 (also when both are one file already), EXDEV across
// file systems, EOPNOTSUPP (or EINVAL) where the file system cannot clone,
// ESTALE when either changed, or the errno. On failure the copy is as it was
// and no hidden name is left. A hard link moves the kept file's status change
// time on: kept takes the new time as its own.
int ReplaceByLink(CheckedFile& copy, CheckedFile& kept, LinkKind kind);

// Moves the checked file into a trash: its description infoText is written
// first, as NAME.trashinfo in infoFolder, made anew so that whoever makes it
// first owns NAME; then the file is renamed into filesFolder as NAME, never
// replacing and never copied to another file system. NAME is the file's own
// name, or that name followed by "." and a number when the trash holds it
// already. On failure the description goes and the file stays. Returns 0 and
// sets trashName, or the errno (EXDEV when filesFolder is on another file
// system, ESTALE when the file changed). Nothing is synced here: a caller
// trashing many files syncs the trash's file system once at the end.
int TrashCheckedFile(CheckedFile& file, int filesFolder, int infoFolder,
                     const std::string& infoText, std::string& trashName);

// Writes text to path through a temporary file in the same folder that is
// renamed over it at the end, so a reader never sees half a file and a failed
// write leaves an older file whole. A path that names something other than a
// regular file (a device, a pipe) is written to directly. Returns 0 or errno.
int ReplaceFileContent(const std::string& path, const std::string& text);

// For a handler of SIGTERM, SIGHUP or SIGINT that ends the program
// (async-signal-safe). Removes the hidden temporary of a move in progress and
// returns false: the caller then ends the program. Returns true when a move is
// being put in place: the signal is held until that is done, and then raised
// again by the thread that made the move.
bool HoldOrCleanUpForSignal(int signal);

// Makes SIGTERM and SIGHUP end the program through HoldOrCleanUpForSignal:
// never in the middle of putting a moved file in place, never leaving a
// hidden temporary behind.
void EndCleanlyOnTermination();

// Raises the soft limit of open files to the hard one: a deep walk holds many
// folders open. Failure is ignored.
void RaiseOpenFileLimit();

// The folder of the running executable, ending in "/".
std::string ExecutableFolder();

namespace testing {
// Makes the cross-file-system copy fail with EIO once this many bytes have been
// written; a negative value turns the fault off. Also forces every move to take
// the copying road when forceCopy is set.
void SetCopyFault(long long failAfterBytes, bool forceCopy);
// The steps of a copy across file systems, for SetCopyStepHook.
enum class CopyStep { TemporaryMade, DataWritten, Synced, Linked, SourceRemoved };
// Runs hook(step) at each step of every copy across file systems (null: none).
void SetCopyStepHook(void (*hook)(CopyStep));
// The steps of CheckedFile::RemoveKeeping: before it locks the two files,
// once it holds the locks, once the kept copy passed its last look (just
// before the file goes).
enum class RemoveStep { Checked, Locked, KeptLookedAt };
// Runs hook(step, context) at each of those steps (null: none).
void SetRemoveStepHook(void (*hook)(RemoveStep, void*), void* context);
// Makes the copy use a named temporary, as on a file system without unnamed ones.
void SetNoUnnamedTemporary(bool on);
// The steps of replacing a copy by a link or a clone and of a move to the trash.
enum class ReplaceStep { MakeTemporary, Check, Clone, Metadata, Sync, WriteTrashInfo, Rename };
// Makes every later replacement or trashing fail with error at step, as if
// the system call there had failed; error 0 turns the fault off.
void SetReplaceFault(ReplaceStep step, int error);
// Where the file system cannot clone, copies the data instead, so that the
// rest of a clone's steps can be tried on any file system.
void SetCloneByCopy(bool on);
}  // namespace testing

}  // namespace mollwick
