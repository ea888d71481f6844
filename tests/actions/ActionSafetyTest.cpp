// What a delete or a move must never do, tried as a careless user, a busy
// file system and an attacker would: the file system is changed at the
// moment the worker comes to a file (through the worker's seam, no sleeps),
// and whatever happens, every content that existed before is still there.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/FinderThread.h"
#include "platform/FileOperations.h"
#include "support/WorkerHarness.h"

namespace {

namespace fs = std::filesystem;
using mollwick::LeftReason;
using mollwick::test::Exists;
using mollwick::test::ListNames;
using mollwick::test::ReadFile;
using mollwick::test::SearchRequest;
using mollwick::test::TempFolder;
using mollwick::test::WorkerHarness;
using mollwick::test::WriteFile;

// Every distinct content of the regular files below the folders, links never
// followed: what must survive any action.
std::multiset<std::string> Contents(const std::vector<std::string>& folders) {
    std::multiset<std::string> contents;
    for (const std::string& folder : folders) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec) && !it->is_symlink(ec)) {
                contents.insert(*ReadFile(it->path().string()));
            }
        }
    }
    return contents;
}

bool Covers(const std::multiset<std::string>& after, const std::multiset<std::string>& before) {
    for (const std::string& content : before) {
        if (after.count(content) == 0) {
            return false;
        }
    }
    return true;
}

void SetTimes(const std::string& path, const timespec& modified) {
    const timespec times[2] = {modified, modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

timespec ModifiedOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

// Marks every file of every group but the first, as the command line does.
int MarkCopies(CResultMap& results) {
    int marked = 0;
    for (auto& [key, group] : results) {
        for (auto& other : group->others) {
            other->bSelected = true;
            ++marked;
        }
    }
    return marked;
}

class ActionSafety : public ::testing::Test {
public:  // the cases of a table change the tree through these
    // A tree of two source folders with one file twice: "kept" is found first.
    void SetUp() override {
        m_kept = m_tree.Write("a/f.txt", "precious");
        m_victim = m_tree.Write("b/sub/f.txt", "precious");
        m_dest = m_tree.MakeFolder("dest");
    }

    void Search(std::int32_t mode = COMPARE_BY_CONTENT) {
        ASSERT_TRUE(m_harness.Search(
            SearchRequest{{m_tree.Path("a"), m_tree.Path("b")}, "*", mode, true, false}));
        ASSERT_EQ(m_harness.Groups(), (std::vector<std::vector<std::string>>{{m_kept, m_victim}}));
        ASSERT_EQ(MarkCopies(m_harness.Results()), 1);
    }

    // Runs the action; change runs when the worker comes to the marked file.
    void Act(std::uintptr_t operation, const std::function<void()>& change) {
        CFinderThread& worker = m_harness.Worker();
        worker.m_beforeFileActionForTesting = [&](const CFileRecord&) {
            change();
            m_before = Contents({m_tree.Path()});
        };
        worker.m_strDestPath = operation == FINDER_OP_MOVE ? m_dest : std::string();
        worker.m_pResults = &m_harness.Results();
        m_harness.Port().Clear();
        ASSERT_TRUE(worker.PostThreadMessage(WM_FINDER_ACTION, operation));
        const auto done = m_harness.Port().WaitForDone();
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(done->lParam, 1);  // the file counts as handled either way
        worker.m_beforeFileActionForTesting = nullptr;
    }

    std::vector<mollwick::LeftInPlace> Left() { return m_harness.Worker().m_leftInPlace; }

    TempFolder m_tree;
    WorkerHarness m_harness;
    std::string m_kept;
    std::string m_victim;
    std::string m_dest;
    std::multiset<std::string> m_before;
};

// The table of races: each change is made at the moment the worker comes to
// the copy it was asked to remove or move.
TEST_F(ActionSafety, ChangesAtTheLastMomentLeaveEveryContent) {
    struct Case {
        const char* what;
        std::function<void(ActionSafety&)> change;
        // What happens to the marked copy: left in place (and why), or acted on.
        bool deleteLeaves;
        bool moveLeaves;
        LeftReason reason;
    };
    const Case cases[] = {
        {"kept copy removed", [](ActionSafety& t) { fs::remove(t.m_kept); }, true, false,
         LeftReason::NoEqualKeptCopy},
        {"kept copy edited, size and time put back",
         [](ActionSafety& t) {
             const timespec was = ModifiedOf(t.m_kept);
             WriteFile(t.m_kept, "PRECIOUS");
             SetTimes(t.m_kept, was);
         },
         true, false, LeftReason::NoEqualKeptCopy},
        {"kept copy made a link to the copy",
         [](ActionSafety& t) {
             fs::remove(t.m_kept);
             fs::create_symlink(t.m_victim, t.m_kept);
         },
         true, false, LeftReason::NoEqualKeptCopy},
        {"copy rewritten at equal size and time",
         [](ActionSafety& t) {
             const timespec was = ModifiedOf(t.m_victim);
             WriteFile(t.m_victim, "precious");  // same bytes, yet written again
             WriteFile(t.m_victim, "PRECIOUS");
             SetTimes(t.m_victim, was);
         },
         true, true, LeftReason::Changed},
        {"copy replaced by a rename, editor-style",
         [](ActionSafety& t) {
             WriteFile(t.m_victim + ".new", "precious, edited");
             fs::rename(t.m_victim + ".new", t.m_victim);
         },
         true, true, LeftReason::Changed},
        {"copy replaced by a link to the kept one",
         [](ActionSafety& t) {
             fs::remove(t.m_victim);
             fs::create_symlink(t.m_kept, t.m_victim);
         },
         true, true, LeftReason::Changed},
        {"a folder on the path swapped for a link to it",
         [](ActionSafety& t) {
             fs::rename(t.m_tree.Path("b/sub"), t.m_tree.Path("b/real"));
             fs::create_directory_symlink(t.m_tree.Path("b/real"), t.m_tree.Path("b/sub"));
         },
         true, true, LeftReason::Changed},
        {"a folder on the path swapped for a link elsewhere",
         [](ActionSafety& t) {
             t.m_tree.Write("elsewhere/f.txt", "someone else's");
             fs::rename(t.m_tree.Path("b/sub"), t.m_tree.Path("b/real"));
             fs::create_directory_symlink(t.m_tree.Path("elsewhere"), t.m_tree.Path("b/sub"));
         },
         true, true, LeftReason::Changed},
    };
    for (const Case& c : cases) {
        for (const std::uintptr_t operation : {FINDER_OP_DELETE, FINDER_OP_MOVE}) {
            const bool move = operation == FINDER_OP_MOVE;
            SCOPED_TRACE(std::string(c.what) + (move ? ", move" : ", delete"));
            fs::remove_all(m_tree.Path("a"));
            fs::remove_all(m_tree.Path("b"));
            fs::remove_all(m_tree.Path("elsewhere"));
            fs::remove_all(m_dest);
            SetUp();
            Search();
            Act(operation, [&] { c.change(*this); });

            const bool leaves = move ? c.moveLeaves : c.deleteLeaves;
            EXPECT_TRUE(Covers(Contents({m_tree.Path()}), m_before));
            const auto left = Left();
            if (leaves) {
                ASSERT_EQ(left.size(), 1u);
                EXPECT_EQ(left[0].reason, c.reason)
                    << mollwick::DescribeReason(left[0].reason, left[0].error);
                EXPECT_TRUE(ListNames(m_dest).empty());
            } else {
                EXPECT_TRUE(left.empty());
                EXPECT_EQ(ListNames(m_dest), std::vector<std::string>{"f.txt"});
            }
        }
    }
}

// Refusals of the system are reported with their reason, and nothing is lost
// on the way. Root may do all of these; the suite runs once more as an
// ordinary user (see CMakeLists.txt) to reach them.
TEST_F(ActionSafety, RefusalsOfTheSystemAreReportedAndLoseNothing) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root is refused none of these";
    }
    // A change of mode is a change of the file (its status time), so the
    // files themselves are locked before the search, folders at the action.
    struct Case {
        const char* what;
        std::uintptr_t operation;
        bool forceCopy;
        std::int32_t mode;
        std::function<void(ActionSafety&)> lockBefore;
        std::function<void(ActionSafety&)> lockAtAction;
        const char* reason;
    };
    const auto none = [](ActionSafety&) {};
    const auto readOnly = [](const std::string& folder) {
        return
            [folder](ActionSafety& t) { fs::permissions(t.m_tree.Path(folder), fs::perms(0555)); };
    };
    const Case cases[] = {
        {"delete in a folder that cannot be written", FINDER_OP_DELETE, false, COMPARE_BY_CONTENT,
         none, readOnly("b/sub"), "permission denied"},
        {"delete while the kept copy's folder cannot be entered", FINDER_OP_DELETE, false,
         COMPARE_BY_CONTENT, none,
         [](ActionSafety& t) { fs::permissions(t.m_tree.Path("a"), fs::perms::none); },
         "no equal copy is kept"},
        {"move into a folder that cannot be written", FINDER_OP_MOVE, false, COMPARE_BY_CONTENT,
         none, readOnly("dest"), "permission denied"},
        {"copy out of a folder that cannot be written", FINDER_OP_MOVE, true, COMPARE_BY_CONTENT,
         none, readOnly("b/sub"), "permission denied"},
        {"copy of a file that cannot be read", FINDER_OP_MOVE, true, COMPARE_BY_NAME,
         [](ActionSafety& t) { fs::permissions(t.m_victim, fs::perms::none); }, none,
         "permission denied"},
    };
    const auto unlockAll = [this] {
        for (const char* folder : {"a", "b/sub", "dest"}) {
            std::error_code ignored;
            fs::permissions(m_tree.Path(folder), fs::perms::owner_all, fs::perm_options::add,
                            ignored);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlockAll();
        fs::remove_all(m_tree.Path("a"));
        fs::remove_all(m_tree.Path("b"));
        fs::remove_all(m_dest);
        SetUp();
        c.lockBefore(*this);
        Search(c.mode);
        mollwick::testing::SetCopyFault(-1, c.forceCopy);
        Act(c.operation, [&] { c.lockAtAction(*this); });
        mollwick::testing::SetCopyFault(-1, false);
        unlockAll();
        fs::permissions(m_victim, fs::perms::owner_read, fs::perm_options::add);
        EXPECT_EQ(ReadFile(m_kept), "precious");
        EXPECT_EQ(ReadFile(m_victim), "precious");
        EXPECT_TRUE(ListNames(m_dest).empty());
        ASSERT_EQ(Left().size(), 1u);
        EXPECT_EQ(mollwick::DescribeReason(Left()[0].reason, Left()[0].error), c.reason);
    }
    unlockAll();
}

// The first SHA-1 collision made public: two different files of one digest,
// built here from their published 320-byte heads and a tail of our own.
std::string CollidingFile(int which) {
    const auto bytes = [](const char* hex) {
        std::string out;
        for (const char* p = hex; p[0] != 0 && p[1] != 0; p += 2) {
            out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
        }
        return out;
    };
    const std::string head = bytes(
        "255044462d312e330a25e2e3cfd30a0a0a312030206f626a0a3c3c2f57696474682032203020522f48656967"
        "68742033203020522f547970652034203020522f537562747970652035203020522f46696c74657220362030"
        "20522f436f6c6f7253706163652037203020522f4c656e6774682038203020522f4269747350657243"
        "6f6d706f6e656e7420383e3e0a73747265616d0affd8fffe00245348412d3120697320646561642121212121"
        "852fec092339759c39b1a1c63c4c97e1fffe01");
    const std::string block =
        which == 1
            ? bytes(
                  "7f46dc93a6b67e013b029aaa1db2560b45ca67d688c7f84b8c4c791fe02b3df614f86db169"
                  "0901c56b45c1530afedfb76038e972722fe7ad728f0e4904e046c230570fe9d41398abe12ef5"
                  "bc942be33542a4802d98b5d70f2a332ec37fac3514e74ddc0f2cc1a874cd0c78305a215664"
                  "61309789606bd0bf3f98cda8044629a1")
            : bytes(
                  "7346dc9166b67e118f029ab621b2560ff9ca67cca8c7f85ba84c79030c2b3de218f86db3a9"
                  "0901d5df45c14f26fedfb3dc38e96ac22fe7bd728f0e45bce046d23c570feb141398bb552ef5"
                  "a0a82be331fea48037b8b5d71f0e332edf93ac3500eb4ddc0decc1a864790c782c76215660"
                  "dd309791d06bd0af3f98cda4bc4629b1");
    // Past the first block, so the whole search road is taken.
    std::string tail;
    for (int i = 0; i < 3000; ++i) {
        tail += "the same tail " + std::to_string(i) + "\n";
    }
    return head + block + tail;
}

// One digest is no proof of one content. The pair is listed as one group,
// since a group is what shares a key; but a delete compares the bytes and
// leaves both.
TEST_F(ActionSafety, TwoFilesOfOneDigestAreNeverDeletedAsCopies) {
    const std::string one = CollidingFile(1);
    const std::string two = CollidingFile(2);
    ASSERT_NE(one, two);
    ASSERT_EQ(one.size(), two.size());
    m_kept = m_tree.Write("a/f.txt", one);
    m_victim = m_tree.Write("b/sub/f.txt", two);
    Search();  // one group: they share their digest

    Act(FINDER_OP_DELETE, [] {});
    EXPECT_EQ(ReadFile(m_kept), one);
    EXPECT_EQ(ReadFile(m_victim), two);
    ASSERT_EQ(Left().size(), 1u);
    EXPECT_EQ(Left()[0].reason, LeftReason::NoEqualKeptCopy);
}

// Two runs of the program over one tree, each keeping the copy the other
// deletes (the folders given in the other order). The other run, played here
// at each step of this run's removal, takes its locks as the program does,
// and if its kept copy (this run's copy) is still there, removes its copy
// (this run's kept one). One of the two copies must stay whenever it does so.
TEST_F(ActionSafety, AnotherRunKeepingTheOtherCopyNeverLeavesNone) {
    using mollwick::testing::RemoveStep;
    struct Case {
        RemoveStep step;
        bool deleted;  // whether this run's copy goes
    };
    // Before this run holds its locks, the other run goes first, and this run
    // then finds its kept copy gone; while it holds them, the other cannot.
    const Case cases[] = {
        {RemoveStep::Checked, false}, {RemoveStep::Locked, true}, {RemoveStep::KeptLookedAt, true}};
    struct OtherRun {
        RemoveStep at;
        const ActionSafety* test;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        fs::remove_all(m_tree.Path("a"));
        fs::remove_all(m_tree.Path("b"));
        SetUp();
        Search();
        OtherRun other{c.step, this};
        mollwick::testing::SetRemoveStepHook(
            [](RemoveStep step, void* context) {
                const auto& run = *static_cast<OtherRun*>(context);
                if (step != run.at) {
                    return;
                }
                const mollwick::UniqueFd itsCopy(
                    ::open(run.test->m_kept.c_str(), O_RDONLY | O_CLOEXEC));
                const mollwick::UniqueFd itsKept(
                    ::open(run.test->m_victim.c_str(), O_RDONLY | O_CLOEXEC));
                if (itsCopy && itsKept && ::flock(itsCopy.Get(), LOCK_EX | LOCK_NB) == 0 &&
                    ::flock(itsKept.Get(), LOCK_SH | LOCK_NB) == 0 && Exists(run.test->m_victim)) {
                    fs::remove(run.test->m_kept);
                }
            },
            &other);
        Act(FINDER_OP_DELETE, [] {});
        mollwick::testing::SetRemoveStepHook(nullptr, nullptr);

        EXPECT_EQ(Exists(m_victim), !c.deleted);
        EXPECT_NE(Exists(m_kept), Exists(m_victim));
        EXPECT_EQ(ReadFile(Exists(m_kept) ? m_kept : m_victim), "precious");
        if (!c.deleted) {
            ASSERT_EQ(Left().size(), 1u);
            EXPECT_EQ(Left()[0].reason, LeftReason::NoEqualKeptCopy);
        }
    }
}

// A copy another program holds locked is left to it, and the reason says so.
TEST_F(ActionSafety, ACopyLockedByAnotherProgramStays) {
    Search();
    const mollwick::UniqueFd holder(::open(m_victim.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(holder);
    ASSERT_EQ(::flock(holder.Get(), LOCK_SH), 0);
    Act(FINDER_OP_DELETE, [] {});
    EXPECT_EQ(ReadFile(m_victim), "precious");
    ASSERT_EQ(Left().size(), 1u);
    EXPECT_EQ(mollwick::DescribeReason(Left()[0].reason, Left()[0].error),
              "locked by another program");
}

// A file mounted over a second name is one inode under two names, yet one
// link: removing the other name would lose it once the mount goes. Such a
// kept copy is no copy.
TEST_F(ActionSafety, AFileMountedOverTheKeptCopyIsNoSecondCopy) {
    WriteFile(m_kept, "");
    if (::mount(m_victim.c_str(), m_kept.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "no bind mounts here: " << std::strerror(errno);
    }
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{m_kept};
    Search();  // one group: both names show one device and inode

    Act(FINDER_OP_DELETE, [] {});
    EXPECT_EQ(ReadFile(m_victim), "precious");
    ASSERT_EQ(Left().size(), 1u);
    EXPECT_EQ(Left()[0].reason, LeftReason::NoEqualKeptCopy);
}

// ---- Moves across file systems ---------------------------------------------

// A folder on another file system than /tmp, or nothing when there is none.
bool SecondFileSystem(const std::string& first) {
    struct stat a {};
    struct stat b {};
    return ::stat("/dev/shm", &a) == 0 && ::stat(first.c_str(), &b) == 0 && a.st_dev != b.st_dev &&
           ::access("/dev/shm", W_OK) == 0;
}

struct Moved {
    int error = -1;
    struct stat st {};
};

// Moves path (checked as it is now) into the folder dest under its own name.
Moved MoveInto(const std::string& path, const std::string& dest) {
    Moved moved;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        ADD_FAILURE() << path;
        return moved;
    }
    const std::size_t slash = path.rfind('/');
    mollwick::CheckedFile source;
    moved.error = source.Open({path.substr(0, slash + 1), 0, path.substr(slash + 1)},
                              mollwick::FileIdentity::Of(st));
    if (moved.error != 0) {
        return moved;
    }
    mollwick::UniqueFd folder(::open(dest.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    moved.error = mollwick::MoveCheckedFile(source, folder.Get(), path.substr(slash + 1));
    ::lstat((dest + path.substr(slash)).c_str(), &moved.st);
    return moved;
}

// Run as root, a copy made for someone else stays theirs: a set-user file of
// an ordinary user must not become one of root's, and a private file must stay
// readable to its owner. Holes stay holes.
TEST(CrossFileSystemMove, KeepsOwnerModeHolesAndAttributes) {
    TempFolder src;
    if (!SecondFileSystem(src.Path())) {
        GTEST_SKIP() << "/dev/shm is not a second file system here";
    }
    TempFolder dest("/dev/shm");
    const bool root = ::geteuid() == 0;
    // An ordinary user's ids; as an ordinary user, one's own.
    const uid_t user = root ? 65534 : ::geteuid();
    const gid_t group = root ? 65534 : ::getegid();
    struct Case {
        const char* name;
        mode_t mode;
    };
    for (const Case& c : {Case{"setuid", 04755}, Case{"private", 0600}, Case{"setgid", 02750}}) {
        SCOPED_TRACE(c.name);
        const std::string path = src / c.name;
        WriteFile(path, std::string("content of ") + c.name);
        ASSERT_EQ(::chown(path.c_str(), user, group), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const Moved moved = MoveInto(path, dest.Path());
        ASSERT_EQ(moved.error, 0) << std::strerror(moved.error);
        EXPECT_FALSE(Exists(path));
        EXPECT_EQ(moved.st.st_uid, user);
        EXPECT_EQ(moved.st.st_gid, group);
        EXPECT_EQ(moved.st.st_mode & 07777, c.mode);
        EXPECT_EQ(ReadFile(dest / c.name), std::string("content of ") + c.name);
    }

    // Sparse: 64 MiB of which two pieces hold data.
    const std::string sparse = src / "sparse";
    {
        mollwick::UniqueFd fd(::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        ASSERT_TRUE(fd);
        ASSERT_EQ(::pwrite(fd.Get(), "head", 4, 0), 4);
        ASSERT_EQ(::pwrite(fd.Get(), "tail", 4, (off_t{64} << 20) - 4), 4);
        ASSERT_EQ(::fsetxattr(fd.Get(), "user.mollwick", "kept", 4, 0) == 0 || errno == ENOTSUP,
                  true);
    }
    const Moved moved = MoveInto(sparse, dest.Path());
    ASSERT_EQ(moved.error, 0);
    EXPECT_EQ(moved.st.st_size, off_t{64} << 20);
    EXPECT_LT(moved.st.st_blocks * 512, off_t{1} << 20);  // the holes were not written out
    const std::string copy = *ReadFile(dest / "sparse");
    EXPECT_EQ(copy.substr(0, 4), "head");
    EXPECT_EQ(copy.substr(copy.size() - 4), "tail");
    char value[16] = {};
    if (::getxattr((dest / "sparse").c_str(), "user.mollwick", value, sizeof value) >= 0) {
        EXPECT_STREQ(value, "kept");
    }
}

// Killed at any step of a copy across file systems, by SIGTERM or SIGHUP as a
// session ends: the source stays whole and nothing is left under the target
// name or hidden beside it, or, once the copy was being put in place, the
// move is finished first and then the program ends.
TEST(CrossFileSystemMove, KilledAtAnyStepLeavesOneWholeFileAndNoTemporary) {
    using mollwick::testing::CopyStep;
    const std::string content(3 * 524800 + 11, 'x');
    const CopyStep steps[] = {CopyStep::TemporaryMade, CopyStep::DataWritten, CopyStep::Synced,
                              CopyStep::Linked, CopyStep::SourceRemoved};
    static CopyStep s_killAt;
    for (const bool named : {false, true}) {
        for (const CopyStep step : steps) {
            SCOPED_TRACE(std::string(named ? "named" : "unnamed") + " temporary, step " +
                         std::to_string(static_cast<int>(step)));
            TempFolder src;
            TempFolder dest;
            const std::string path = src / "file";
            WriteFile(path, content);
            s_killAt = step;
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                mollwick::EndCleanlyOnTermination();
                mollwick::testing::SetCopyFault(-1, true);
                mollwick::testing::SetNoUnnamedTemporary(named);
                mollwick::testing::SetCopyStepHook([](CopyStep at) {
                    if (at == s_killAt) {
                        ::raise(SIGTERM);
                    }
                });
                (void)MoveInto(path, dest.Path());
                ::_exit(0);  // the signal should have ended it before here
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
            const bool finished = step == CopyStep::Linked || step == CopyStep::SourceRemoved;
            if (finished) {
                EXPECT_FALSE(Exists(path));
                EXPECT_EQ(ListNames(dest.Path()), std::vector<std::string>{"file"});
                EXPECT_EQ(ReadFile(dest / "file"), content);
            } else {
                EXPECT_EQ(ReadFile(path), content);
                EXPECT_TRUE(ListNames(dest.Path()).empty());
            }
        }
    }
}

}  // namespace
