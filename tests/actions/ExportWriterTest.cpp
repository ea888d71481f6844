// The export file: its exact bytes, its encoding, how it fails and where it goes.

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "actions/ExportWriter.h"
#include "platform/FileOperations.h"
#include "support/ResultsBuilder.h"
#include "support/TempFolder.h"

namespace {

using mollwick::test::ReadFile;
using mollwick::test::TempFolder;
using mollwick::test::WriteFile;

// Every record gets the same modification text, so each expected line can spell out one fixed
// time; only the name, folder, size and mark differ.
std::unique_ptr<CFileRecord> Record(const std::string& name, const std::string& folder,
                                    std::uint32_t size, bool selected = false) {
    auto record = std::make_unique<CFileRecord>();
    record->strName = name;
    record->strFolder = folder;
    record->strModified = "2022/03/07 14:05:09";
    record->nSize = size;
    record->bSelected = selected;
    return record;
}

// Every record of the group sits in "/data/" with size 12345, which is what Line() below expects.
// A group given one name has no duplicate.
void AddGroup(CResultMap& results, const mollwick::Digest& key,
              std::initializer_list<std::string> names) {
    std::vector<std::unique_ptr<CFileRecord>> records;
    for (const std::string& name : names) {
        records.push_back(Record(name, "/data/", 12345));
    }
    mollwick::test::AddRecords(results, key, std::move(records));
}

using mollwick::test::Key;

// The expected line for a record made by AddGroup: its fields come in a fixed order and it ends
// with CRLF. One line is 79 bytes for a one-letter name.
std::string Line(const std::string& name) {
    return "File name: " + name +
           " path: /data/ Last modif: 2022/03/07 14:05:09 size (bytes): 12345\r\n";
}

// The expected bytes put group '3', though added last, before group 'A', and leave out the lone
// file under '5'. Each written record takes one line, and each group is closed by an empty CRLF
// line. The mark set above changes nothing in the line.
TEST(ExportWriter, WritesTheGroupsByteForByte) {
    CResultMap results;
    AddGroup(results, Key('A'), {"a.txt", "b.txt", "c.txt"});
    AddGroup(results, Key('5'), {"lone.txt"});  // no duplicate: never written
    AddGroup(results, Key('3'), {"x", "y"});
    // Marks play no part.
    results[Key('3')]->others.front()->bSelected = true;
    TempFolder tmp;

    const ExportOutcome outcome = WriteExportFile(tmp / "exportSearch.log", results);

    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.error, 0);
    EXPECT_EQ(
        ReadFile(tmp / "exportSearch.log"),
        "File name: x path: /data/ Last modif: 2022/03/07 14:05:09 size (bytes): 12345\r\n"
        "File name: y path: /data/ Last modif: 2022/03/07 14:05:09 size (bytes): 12345\r\n"
        "\r\n"
        "File name: a.txt path: /data/ Last modif: 2022/03/07 14:05:09 size (bytes): 12345\r\n" +
            Line("b.txt") + Line("c.txt") + "\r\n");
}

// WriteRecordLine converts UTF-8 names and folders to ISO 8859-1. Each character up to U+00FF
// becomes its single byte, and each character above it becomes one '?'. A sequence that is not
// valid UTF-8 gives one '?' per byte, a sequence cut short at the end included. The sizes near
// 2^32 show that the size is printed unsigned.
TEST(ExportWriter, RecordLineNumbersAndText) {
    struct Case {
        const char* what;
        std::string name;
        std::string folder;
        std::uint32_t size;
        std::string expected;
    };
    const Case cases[] = {
        {"size shown unsigned", "big", "/d/", 3000000000u,
         "File name: big path: /d/ Last modif: 2022/03/07 14:05:09 size (bytes): 3000000000\r\n"},
        {"largest size", "max", "/d/", 4294967295u,
         "File name: max path: /d/ Last modif: 2022/03/07 14:05:09 size (bytes): 4294967295\r\n"},
        {"empty file", "empty", "/d/", 0,
         "File name: empty path: /d/ Last modif: 2022/03/07 14:05:09 size (bytes): 0\r\n"},
        {"accented letters as ISO 8859-1", "caf\xC3\xA9\xC3\xBF", "/\xC3\x80/", 1,
         "File name: caf\xE9\xFF path: /\xC0/ Last modif: 2022/03/07 14:05:09 size (bytes): 1\r\n"},
        {"characters above U+00FF", "\xC4\x80-\xE2\x82\xAC-\xF0\x9F\x98\x80", "/d/", 2,
         "File name: ?-?-? path: /d/ Last modif: 2022/03/07 14:05:09 size (bytes): 2\r\n"},
        {"bytes that are not UTF-8",
         "a\xFF"
         "b\xC0\xAF"
         "c\xED\xA0\x80",
         "/\xE9t\xE9/", 3,
         "File name: a?b??c??? path: /?t?/ Last modif: 2022/03/07 14:05:09 size (bytes): 3\r\n"},
        {"a sequence cut short at the end", "x\xE2\x82", "/d/", 4,
         "File name: x?? path: /d/ Last modif: 2022/03/07 14:05:09 size (bytes): 4\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto record = Record(c.name, c.folder, c.size);
        std::string out = "before\r\n";
        // The function appends to the string it is handed and returns that same object. The
        // address check rules out a returned copy, and "before\r\n" must stay at the front.
        std::string& returned = WriteRecordLine(out, *record);
        EXPECT_EQ(&returned, &out);
        EXPECT_EQ(out, "before\r\n" + c.expected);
    }
}

// The map is empty in one run and holds only lone files in the other. Neither run gives anything
// to write, yet the older content must be gone, so the file is emptied rather than left alone.
TEST(ExportWriter, NoDuplicateGroupsGiveAnEmptyFileReplacingTheOld) {
    for (const bool onlyLoneFiles : {false, true}) {
        SCOPED_TRACE(onlyLoneFiles);
        CResultMap results;
        if (onlyLoneFiles) {
            AddGroup(results, Key('1'), {"one"});
            AddGroup(results, Key('2'), {"two"});
        }
        TempFolder tmp;
        WriteFile(tmp / "exportSearch.log", "an earlier export\r\n");

        EXPECT_TRUE(WriteExportFile(tmp / "exportSearch.log", results).succeeded);
        EXPECT_EQ(ReadFile(tmp / "exportSearch.log"), "");
    }
}

TEST(ExportWriter, RunningItTwiceGivesTheSameBytes) {
    CResultMap results;
    AddGroup(results, Key('1'), {"a", "b"});
    TempFolder tmp;
    const std::string path = tmp / "exportSearch.log";
    WriteFile(path, std::string(4096, 'z'));  // longer than the export: no tail may survive

    ASSERT_TRUE(WriteExportFile(path, results).succeeded);
    const auto first = ReadFile(path);
    // A second run over the first must give the same bytes, so earlier content is replaced and
    // never appended to.
    ASSERT_TRUE(WriteExportFile(path, results).succeeded);

    EXPECT_EQ(first, Line("a") + Line("b") + "\r\n");
    EXPECT_EQ(ReadFile(path), first);
}

// Written for the file's owner and through links: an export by root over a
// user's file stays the user's, and a link to a file not made yet stays a link.
TEST(ExportWriter, AnExportKeepsTheOwnerAndTheLinkItWentThrough) {
    CResultMap results;
    AddGroup(results, Key('1'), {"a", "b"});
    TempFolder tmp;
    // The link names a file that does not exist yet. Writing through it must create that target,
    // and lstat, which does not follow links, must still find link.log a symbolic link.
    ASSERT_EQ(::symlink("made-later.log", (tmp / "link.log").c_str()), 0);
    EXPECT_TRUE(WriteExportFile(tmp / "link.log", results).succeeded);
    struct stat st {};
    ASSERT_EQ(::lstat((tmp / "link.log").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // FormatExport gives the text that WriteExportFile writes, so the target's content is compared
    // with it.
    EXPECT_EQ(ReadFile(tmp / "made-later.log"), FormatExport(results));

    if (::geteuid() != 0) {
        return;  // only root can write over another user's file
    }
    const std::string theirs = tmp / "theirs.log";
    WriteFile(theirs, "old");
    // After root writes over a file owned by 65534, the uid and gid must still be 65534. The
    // export must not end up owned by the writer.
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(WriteExportFile(theirs, results).succeeded);
    ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

// Each path fails for its own reason, and the errno comes back in outcome.error.
TEST(ExportWriter, PathThatCannotBeOpenedReportsItsErrno) {
    CResultMap results;
    AddGroup(results, Key('1'), {"a", "b"});
    TempFolder tmp;
    WriteFile(tmp / "file", "kept as it was");
    std::filesystem::create_directories(tmp / "folder/inside");

    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {
        {tmp / "missing/exportSearch.log", ENOENT},
        {tmp / "folder", EISDIR},
        {tmp / "file/exportSearch.log", ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ExportOutcome outcome = WriteExportFile(c.path, results);
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_EQ(outcome.error, c.error);
    }
    // None of the failures creates the missing folder, and the folder and the plain file's content
    // are left as they were.
    EXPECT_FALSE(std::filesystem::exists(tmp / "missing"));
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "folder/inside"));
    EXPECT_EQ(ReadFile(tmp / "file"), "kept as it was");
}

// A write that fails part way, on a device that is full or past the size a
// process may write: the failure is reported, an older export stays whole and
// nothing is left beside it.
TEST(ExportWriter, AFailedWriteLeavesTheOlderExportWhole) {
    // Nine groups of four 79-byte lines plus a 2-byte ending per group give 9 × 318 = 2862 bytes,
    // far past the 100-byte limit set below.
    CResultMap results;
    for (char k = '1'; k <= '9'; ++k) {
        AddGroup(results, Key(k), {"a", "b", "c", "d"});
    }
    // /dev/full lets the file open but fails every write with ENOSPC, which the outcome must
    // report.
    const ExportOutcome full = WriteExportFile("/dev/full", results);
    EXPECT_FALSE(full.succeeded);
    EXPECT_EQ(full.error, ENOSPC);

    TempFolder tmp;
    const std::string path = tmp / "exportSearch.log";
    WriteFile(path, "the older export");
    // The size limit is set only in a child, so the test process keeps writing freely. SIGXFSZ is
    // ignored there, so passing the limit makes the write fail with EFBIG instead of killing the
    // child. Exit status 0 means exactly that failure was seen.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &small);
        const ExportOutcome outcome = WriteExportFile(path, results);
        ::_exit(!outcome.succeeded && outcome.error == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The older export is unchanged and the folder holds only that one entry, so no partial or
    // temporary file remains.
    EXPECT_EQ(ReadFile(path), "the older export");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(ExportWriter, ProgramFolderIsTheExecutables) {
    // /proc/self/exe resolves to the running test binary. The expected folder ends in "/", as
    // ExecutableFolder must.
    const std::string folder =
        std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/";
    EXPECT_EQ(mollwick::ExecutableFolder(), folder);
}

// The export goes beside the program when it may, into the documents folder
// otherwise, with one "/" before the name either way.
TEST(ExportWriter, ExportPathFallsBackWhenTheProgramFolderIsNotWritable) {
    // The writability check is passed in as a callable, so both branches can be taken without real
    // permissions.
    const auto yes = [](const std::string&) { return true; };
    const auto no = [](const std::string&) { return false; };
    EXPECT_EQ(ChooseExportPath("/opt/mw/", "/home/u/Documents", yes), "/opt/mw/exportSearch.log");
    EXPECT_EQ(ChooseExportPath("/opt/mw/", "/home/u/Documents", no),
              "/home/u/Documents/exportSearch.log");
    // "/" as the documents folder gives "/exportSearch.log", not "//exportSearch.log".
    EXPECT_EQ(ChooseExportPath("/usr/bin/", "/", no), "/exportSearch.log");
}

// Runs check in a child process as an ordinary user: the tests may run as
// root, who may write anywhere, so the child then becomes "nobody".
bool AsOrdinaryUser(const std::function<bool()>& check) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only root changes identity. Groups are dropped and the gid set before setuid, since a
        // process no longer root cannot change its gid. Any failure exits with 2, which the parent
        // reports as a failure to become the other user.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        ::_exit(check() ? 1 : 0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not become nobody";
    // Exit status 1 carries a true result from check and 0 a false one.
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST(ExportWriter, WritableFolderFollowsThePermissions) {
    TempFolder tmp;
    // mkdtemp made it 0700: the other user must get in to see the rest.
    ASSERT_EQ(::chmod(tmp.Path().c_str(), 0755), 0);
    const std::string open = tmp / "open";
    const std::string locked = tmp / "locked";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    // mkdir's mode is cut by the umask, so chmod sets the exact bits afterwards: 0777 lets anyone
    // write, 0555 lets no one.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(locked.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    WriteFile(tmp / "file", "a file, not a folder");

    // Only the open folder counts as writable. A read-only folder, a regular file, a missing path
    // and the empty string must all be refused.
    const std::pair<std::string, bool> cases[] = {
        {open, true}, {locked, false}, {tmp / "file", false}, {tmp / "missing", false}, {"", false},
    };
    for (const auto& [folder, writable] : cases) {
        SCOPED_TRACE(folder);
        // The check runs as the other user because root could write into locked anyway.
        EXPECT_EQ(AsOrdinaryUser([&folder] { return IsWritableFolder(folder); }), writable);
    }
}

}  // namespace
