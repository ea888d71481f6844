// Moving marked duplicates to the trash, and replacing them by hard links to
// or clones of the copy that stays, driven through the real worker thread.

#include <linux/fs.h>
#include <sys/ioctl.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "ActionFixture.h"
#include "platform/Trash.h"
#include "support/TextShape.h"

namespace {

using mollwick::LeftReason;
using mollwick::testing::ReplaceStep;

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // Any earlier value is saved before overwriting, so the destructor can restore it or remove a
    // variable that did not exist.
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    // Copying is deleted because two objects would both restore the same variable.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the literals used here do.
    const char* m_name;
    std::optional<std::string> m_old;
};

// lstat describes a link itself, not its target. A failure is recorded as a test failure, and a
// zeroed stat comes back.
struct stat StatPath(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// realpath allocates its result when given nullptr, hence the free. A path that cannot be resolved
// comes back unchanged. Trash descriptions hold resolved paths, so comparisons go through this.
std::string Resolved(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    std::string text = resolved != nullptr ? resolved : path;
    std::free(resolved);
    return text;
}

// The keys of a .trashinfo file; "header" holds its first line.
std::map<std::string, std::string> ReadTrashInfo(const std::string& path) {
    // Lines without "=" are skipped, and a repeated key keeps its last value. The first line goes
    // under "header" even when it holds "=".
    std::map<std::string, std::string> info;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    info["header"] = line;
    while (std::getline(in, line)) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            info[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return info;
}

// Only the shape is checked, since the real deletion time differs from run to run.
bool IsDeletionDate(const std::string& text) {
    return mollwick::test::HasShape(text, "####-##-##T##:##:##");
}

class LinkAndTrashTest : public FileActionsTest {
protected:
    // Trash, link and clone requests take no destination, hence the empty string.
    Done Act(std::uintptr_t operation) { return Run(operation, ""); }

    // The reasons the last action gave for the files it left in place.
    std::vector<std::pair<LeftReason, int>> Left() const {
        // Each recorded entry is reduced to its reason and errno, so a whole list compares in one
        // EXPECT_EQ.
        std::vector<std::pair<LeftReason, int>> left;
        for (const mollwick::LeftInPlace& item : m_worker->m_leftInPlace) {
            left.emplace_back(item.reason, item.error);
        }
        return left;
    }
};

// ---- The trash ---------------------------------------------------------------

TEST_F(LinkAndTrashTest, TrashedFilesLandInTheHomeTrashWithTheirDescription) {
    const std::string xdg = m_tmp / "xdg";  // made by the action, as on a new account
    ScopedEnv env("XDG_DATA_HOME", xdg);
    const std::string trash = xdg + "/Trash";
    // A file of that name lies in the trash already, without its description.
    WriteFile(trash + "/files/photo 1.jpg", "older");
    for (const char* folder : {"a", "b", "c"}) {
        WriteFile(m_src + "/" + folder + "/photo 1.jpg", "same");
    }
    AddGroup(m_results, Key('1'),
             {{m_src + "/a/photo 1.jpg", false},
              {m_src + "/b/photo 1.jpg", true},
              {m_src + "/c/photo 1.jpg", true}});

    // Both marked copies count as handled, and the unmarked first copy stays.
    EXPECT_EQ(Act(FINDER_OP_TRASH), Done(FINDER_OP_TRASH, 2));
    EXPECT_TRUE(Left().empty());
    EXPECT_EQ(ReadFile(m_src + "/a/photo 1.jpg"), "same");
    EXPECT_FALSE(Exists(m_src + "/b/photo 1.jpg"));
    EXPECT_FALSE(Exists(m_src + "/c/photo 1.jpg"));

    // The older "photo 1.jpg" keeps its name, so the arrivals are named with ".2" and ".3" in the
    // order handled. Each gets a description named after its trashed name plus ".trashinfo".
    EXPECT_EQ(ListNames(trash + "/files"),
              (std::vector<std::string>{"photo 1.jpg", "photo 1.jpg.2", "photo 1.jpg.3"}));
    EXPECT_EQ(ListNames(trash + "/info"),
              (std::vector<std::string>{"photo 1.jpg.2.trashinfo", "photo 1.jpg.3.trashinfo"}));
    EXPECT_EQ(ReadFile(trash + "/files/photo 1.jpg"), "older");
    const std::string source = Resolved(m_src);
    for (const auto& [name, folder] : {std::pair{"photo 1.jpg.2", "b"}, {"photo 1.jpg.3", "c"}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadFile(trash + "/files/" + name), "same");
        const std::string infoPath = trash + "/info/" + name + ".trashinfo";
        auto info = ReadTrashInfo(infoPath);
        EXPECT_EQ(info["header"], "[Trash Info]");
        // Path holds the resolved absolute original path, with the space written as %20.
        EXPECT_EQ(info["Path"], source + "/" + folder + "/photo%201.jpg");
        EXPECT_TRUE(IsDeletionDate(info["DeletionDate"])) << info["DeletionDate"];
        // A description must be readable by its owner only, mode 0600.
        EXPECT_EQ(StatPath(infoPath).st_mode & 0777, 0600u);
    }
}

TEST_F(LinkAndTrashTest, AFileOnAnotherFileSystemGoesToTheTrashAtTheTopOfItsMount) {
    mollwick::test::TempFolder volume("/dev/shm");
    if (StatPath(volume.Path()).st_dev == StatPath(m_tmp.Path()).st_dev) {
        GTEST_SKIP() << "/dev/shm is on the same file system as /tmp here";
    }
    const std::string xdg = m_tmp / "xdg";
    ScopedEnv env("XDG_DATA_HOME", xdg);
    WriteFile(volume / "x/f", "on the volume");
    WriteFile(volume / "y/f", "on the volume");
    AddGroup(m_results, Key('1'), {{volume / "x/f", false}, {volume / "y/f", true}});

    // The shared trash when the administrator made one, else the user's own.
    const std::string uid = std::to_string(::getuid());
    struct stat shared {};
    // The shared trash is chosen only when /dev/shm/.Trash is a real folder (lstat, so not a link)
    // with the sticky bit. Otherwise the per-user ".Trash-<uid>" folder is used.
    const bool useShared = ::lstat("/dev/shm/.Trash", &shared) == 0 && S_ISDIR(shared.st_mode) &&
                           (shared.st_mode & S_ISVTX) != 0;
    const std::string trash = useShared ? "/dev/shm/.Trash/" + uid : "/dev/shm/.Trash-" + uid;
    // Recorded so that the cleanup below removes folders only when this test made them.
    const bool trashExisted = Exists(trash);

    EXPECT_EQ(Act(FINDER_OP_TRASH), Done(FINDER_OP_TRASH, 1));
    EXPECT_TRUE(Left().empty());
    EXPECT_FALSE(Exists(volume / "y/f"));
    // The home trash is not touched for a file on another mount.
    EXPECT_FALSE(Exists(xdg + "/Trash/files"));

    // Found by its description: the path relative to the top of the mount.
    const std::string relative = volume.Path().substr(std::string("/dev/shm/").size()) + "/y/f";
    std::string found;
    for (const std::string& name : ListNames(trash + "/info")) {
        // The trashed name may have been numbered, so the entry is found through its description;
        // the last match wins.
        if (ReadTrashInfo(trash + "/info/" + name)["Path"] == relative) {
            found = name.substr(0, name.size() - std::string(".trashinfo").size());
        }
    }
    ASSERT_FALSE(found.empty()) << "no description with Path=" << relative;
    EXPECT_EQ(ReadFile(trash + "/files/" + found), "on the volume");
    EXPECT_TRUE(
        IsDeletionDate(ReadTrashInfo(trash + "/info/" + found + ".trashinfo")["DeletionDate"]));
    if (!useShared) {
        // A per-user trash made by the action must be private, mode 0700.
        EXPECT_EQ(StatPath(trash).st_mode & 0777, 0700u);
    }

    ::unlink((trash + "/files/" + found).c_str());
    ::unlink((trash + "/info/" + found + ".trashinfo").c_str());
    if (!trashExisted) {
        ::rmdir((trash + "/files").c_str());
        ::rmdir((trash + "/info").c_str());
        ::rmdir(trash.c_str());
    }
}

TEST_F(LinkAndTrashTest, NothingIsLostWhenTheTrashCannotTakeTheFile) {
    // A regular file stands where XDG_DATA_HOME's parent folder should be, so making the trash
    // fails with ENOTDIR.
    WriteFile(m_tmp / "blocker", "a file where a folder should be");
    struct Case {
        const char* what;
        std::string xdg;
        ReplaceStep step;
        int fault;
        std::pair<LeftReason, int> left;
    };
    const Case cases[] = {
        {"the trash folder cannot be made",
         m_tmp / "blocker/data",
         ReplaceStep::Rename,
         0,
         {LeftReason::NoTrash, ENOTDIR}},
        {"the description cannot be written",
         m_tmp / "xdg",
         ReplaceStep::WriteTrashInfo,
         ENOSPC,
         {LeftReason::Failed, ENOSPC}},
        {"the file cannot be moved in",
         m_tmp / "xdg",
         ReplaceStep::Rename,
         EIO,
         {LeftReason::Failed, EIO}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearResults(m_results);
        WriteFile(m_src + "/a", "keep me");
        WriteFile(m_src + "/b", "keep me");
        AddGroup(m_results, Key('1'), {{m_src + "/a", false}, {m_src + "/b", true}});
        ScopedEnv env("XDG_DATA_HOME", c.xdg);
        mollwick::testing::SetReplaceFault(c.step, c.fault);
        m_port.Clear();
        // A file left in place still counts as handled, so every case reports 1.
        EXPECT_EQ(Act(FINDER_OP_TRASH), Done(FINDER_OP_TRASH, 1));
        // The fault is cleared right after the action, so it cannot reach the next case.
        mollwick::testing::SetReplaceFault(c.step, 0);
        EXPECT_EQ(Left(), (std::vector<std::pair<LeftReason, int>>{c.left}));
        EXPECT_EQ(ReadFile(m_src + "/b"), "keep me");
        // If the trash was made, neither of its folders may hold a leftover description or file.
        if (Exists(c.xdg + "/Trash/info")) {
            EXPECT_TRUE(ListNames(c.xdg + "/Trash/info").empty());
            EXPECT_TRUE(ListNames(c.xdg + "/Trash/files").empty());
        }
    }
}

// ---- Links and clones ----------------------------------------------------------

// 0 when the file system of folder can clone files, else the errno it gives.
int CloneError(const std::string& folder) {
    // Two probe files are made in folder, and the FICLONE ioctl asks its file system to share a's
    // data with b. Both files are removed afterwards, whatever the result.
    const std::string a = folder + "/.clone-probe-a";
    const std::string b = folder + "/.clone-probe-b";
    WriteFile(a, "probe");
    const int in = ::open(a.c_str(), O_RDONLY);
    const int out = ::open(b.c_str(), O_WRONLY | O_CREAT, 0600);
    const int error = ::ioctl(out, FICLONE, in) == 0 ? 0 : errno;
    ::close(in);
    ::close(out);
    ::unlink(a.c_str());
    ::unlink(b.c_str());
    return error;
}

// Each step of a replacement can fail; the copy is then exactly as it was.
TEST_F(LinkAndTrashTest, ACopyBecomesALinkOrACloneOrStaysAsItWas) {
    const std::string content(200000, 'p');
    struct Case {
        std::uintptr_t operation;
        std::optional<ReplaceStep> fault;
    };
    const Case cases[] = {
        {FINDER_OP_LINK, std::nullopt},          {FINDER_OP_LINK, ReplaceStep::MakeTemporary},
        {FINDER_OP_LINK, ReplaceStep::Check},    {FINDER_OP_LINK, ReplaceStep::Rename},
        {FINDER_OP_REFLINK, std::nullopt},       {FINDER_OP_REFLINK, ReplaceStep::MakeTemporary},
        {FINDER_OP_REFLINK, ReplaceStep::Clone}, {FINDER_OP_REFLINK, ReplaceStep::Metadata},
        {FINDER_OP_REFLINK, ReplaceStep::Sync},  {FINDER_OP_REFLINK, ReplaceStep::Rename},
    };
    // Where the file system cannot clone, the data is copied instead, so that
    // every other step of a clone runs here too.
    mollwick::testing::SetCloneByCopy(true);
    // Each case starts from a freshly built source tree. The copy gets a mode and time of its own,
    // so a clone that restores them can be told apart from the kept file.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.operation) + " fault at " +
                     std::to_string(c.fault ? static_cast<int>(*c.fault) : -1));
        ClearResults(m_results);
        std::filesystem::remove_all(m_src);
        const std::string kept = m_src + "/k/kept";
        const std::string copy = m_src + "/c/copy";
        WriteFile(kept, content);
        WriteFile(copy, content);
        ASSERT_EQ(::chmod(copy.c_str(), 0640), 0);
        SetModified(copy, timespec{1000000000, 5});
        const struct stat keptBefore = StatPath(kept);
        const struct stat copyBefore = StatPath(copy);
        AddGroup(m_results, Key('1'), {{kept, false}, {copy, true}});
        // pKeep is pointed at the first record, the file every link or clone is made from.
        m_results[Key('1')]->pKeep = m_results[Key('1')]->pFirst.get();

        if (c.fault) {
            mollwick::testing::SetReplaceFault(*c.fault, EIO);
        }
        m_port.Clear();
        EXPECT_EQ(Act(c.operation), Done(c.operation, 1));
        mollwick::testing::SetReplaceFault(ReplaceStep::Rename, 0);

        const struct stat keptAfter = StatPath(kept);
        const struct stat copyAfter = StatPath(copy);
        EXPECT_EQ(ReadFile(kept), content);
        EXPECT_EQ(ReadFile(copy), content);
        // The kept file keeps its inode in every case; only the copy may be replaced.
        EXPECT_EQ(keptAfter.st_ino, keptBefore.st_ino);
        // No hidden name is left behind, whatever happened.
        EXPECT_EQ(ListNames(m_src + "/c"), std::vector<std::string>{"copy"});
        EXPECT_EQ(ListNames(m_src + "/k"), std::vector<std::string>{"kept"});
        // After a fault the copy keeps its inode and mode, and the kept file keeps its single
        // name.
        if (c.fault) {
            EXPECT_EQ(Left(), (std::vector<std::pair<LeftReason, int>>{{LeftReason::Failed, EIO}}));
            EXPECT_EQ(copyAfter.st_ino, copyBefore.st_ino);
            EXPECT_EQ(keptAfter.st_nlink, 1u);
            EXPECT_EQ(copyAfter.st_mode & 07777, 0640u);
            continue;
        }
        EXPECT_TRUE(Left().empty());
        // A link gives the copy's name the kept inode, so the link count becomes 2. A clone gives
        // a new inode, distinct from both, with the copy's mode and time restored.
        if (c.operation == FINDER_OP_LINK) {
            EXPECT_EQ(copyAfter.st_ino, keptBefore.st_ino);
            EXPECT_EQ(keptAfter.st_nlink, 2u);
        } else {
            // A file of its own that looks as the copy did.
            EXPECT_NE(copyAfter.st_ino, keptBefore.st_ino);
            EXPECT_NE(copyAfter.st_ino, copyBefore.st_ino);
            EXPECT_EQ(keptAfter.st_nlink, 1u);
            EXPECT_EQ(copyAfter.st_mode & 07777, 0640u);
            EXPECT_EQ(copyAfter.st_mtim.tv_sec, copyBefore.st_mtim.tv_sec);
            EXPECT_EQ(copyAfter.st_mtim.tv_nsec, copyBefore.st_mtim.tv_nsec);
        }
    }
}

// Every link made moves the kept file's status change time on, and replacing
// one name of a copy moves that of its other names: neither is someone else's
// change, and neither stops the next file of the group.
TEST_F(LinkAndTrashTest, ManyCopiesOfOneGroupAllBecomeTheKeptFile) {
    // c1 and c1-again are two names of one inode, and "already" is a second name of kept.
    const std::string kept = m_src + "/kept";
    WriteFile(kept, "shared");
    WriteFile(m_src + "/c1", "shared");
    ASSERT_EQ(::link((m_src + "/c1").c_str(), (m_src + "/c1-again").c_str()), 0);
    WriteFile(m_src + "/c2", "shared");
    ASSERT_EQ(::link(kept.c_str(), (m_src + "/already").c_str()), 0);
    AddGroup(m_results, Key('1'),
             {{kept, false},
              {m_src + "/c1", true},
              {m_src + "/c1-again", true},
              {m_src + "/c2", true},
              {m_src + "/already", true}});

    // All four marked names count as handled, "already" included though it is the kept inode.
    EXPECT_EQ(Act(FINDER_OP_LINK), Done(FINDER_OP_LINK, 4));
    EXPECT_TRUE(Left().empty());
    const ino_t inode = StatPath(kept).st_ino;
    for (const char* name : {"c1", "c1-again", "c2", "already"}) {
        EXPECT_EQ(StatPath(m_src + "/" + name).st_ino, inode) << name;
    }
    // Five names share one inode: kept plus the four copies.
    EXPECT_EQ(StatPath(kept).st_nlink, 5u);
    EXPECT_EQ(ListNames(m_src).size(), 5u);
}

TEST_F(LinkAndTrashTest, ReplacementsThatCannotBeMadeLeaveTheCopy) {
    mollwick::test::TempFolder volume("/dev/shm");
    // The cross-file-system case is added only when /dev/shm is a separate file system.
    const bool otherFileSystem = StatPath(volume.Path()).st_dev != StatPath(m_tmp.Path()).st_dev;
    // The probed errno becomes the expected error of the clone case, added only when cloning fails
    // here.
    const int cloneError = CloneError(m_src);
    struct Case {
        const char* what;
        std::uintptr_t operation;
        std::string copyContent;
        std::string copyPath;
        bool copyProtected;
        std::vector<std::pair<LeftReason, int>> left;
    };
    std::vector<Case> cases = {
        {"another content (a search by name)",
         FINDER_OP_LINK,
         "other",
         m_src + "/c/f",
         false,
         {{LeftReason::NoEqualKeptCopy, 0}}},
        {"a protected copy",
         FINDER_OP_LINK,
         "same",
         m_src + "/c/f",
         true,
         {{LeftReason::Protected, 0}}},
        {"a protected copy, to the trash",
         FINDER_OP_TRASH,
         "same",
         m_src + "/c/f",
         true,
         {{LeftReason::Protected, 0}}},
        {"a protected copy, deleted",
         FINDER_OP_DELETE,
         "same",
         m_src + "/c/f",
         true,
         {{LeftReason::Protected, 0}}},
    };
    if (otherFileSystem) {
        cases.push_back({"a hard link across file systems",
                         FINDER_OP_LINK,
                         "same",
                         volume / "f",
                         false,
                         {{LeftReason::Failed, EXDEV}}});
    }
    if (cloneError != 0) {
        // ext4 and tmpfs share no data between files: the clone is refused.
        cases.push_back({"a clone where the file system cannot",
                         FINDER_OP_REFLINK,
                         "same",
                         m_src + "/c/f",
                         false,
                         {{LeftReason::Failed, cloneError}}});
    }
    ScopedEnv env("XDG_DATA_HOME", m_tmp / "xdg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearResults(m_results);
        WriteFile(m_src + "/k/f", "same");
        WriteFile(c.copyPath, c.copyContent);
        const struct stat before = StatPath(c.copyPath);
        AddGroup(m_results, Key('1'), {{m_src + "/k/f", false}, {c.copyPath, true}});
        // The protected flag is set on the marked record. The expected lists show link, trash and
        // delete alike leaving a protected copy with error 0.
        m_results[Key('1')]->others[0]->bProtected = c.copyProtected;
        m_port.Clear();
        EXPECT_EQ(Act(c.operation), Done(c.operation, 1));
        EXPECT_EQ(Left(), c.left);
        EXPECT_EQ(ReadFile(c.copyPath), c.copyContent);
        // In every case the copy keeps its inode and the kept file keeps a single name.
        EXPECT_EQ(StatPath(c.copyPath).st_ino, before.st_ino);
        EXPECT_EQ(StatPath(m_src + "/k/f").st_nlink, 1u);
    }
}

}  // namespace
