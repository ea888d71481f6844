// The choices of a cleaning run through the real mollwick-cli: which copy
// stays, protected folders, hard links, filters, the trash, links and clones,
// and what a run tells a script.

#include <linux/fs.h>
#include <sys/ioctl.h>

#include "CliFixture.h"
#include "support/TempFolder.h"
#include "support/TextShape.h"

namespace {

using mollwick::test::HasShape;
using mollwick::test::JsonValue;

// Every copy in the choice tests holds this text, so each distinct file that is removed frees 5
// bytes.
constexpr const char* kPhoto = "photo";  // 5 bytes

// A file of the JSON output: one per line, as the program writes them.
struct JsonFile {
    std::string path;
    bool keep = false;
    bool isProtected = false;
    std::string modifiedIso;
};

// A line counts as a file only when it starts with two spaces and {"path": , so this depends on
// the program's one-object-per-line layout.
std::vector<JsonFile> JsonFiles(const std::string& json) {
    std::vector<JsonFile> files;
    std::istringstream lines(json);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("  {\"path\": ")) {
            files.push_back(JsonFile{JsonValue(line, "path"), JsonValue(line, "keep") == "true",
                                     JsonValue(line, "protected") == "true",
                                     JsonValue(line, "modified_iso")});
        }
    }
    return files;
}

std::uint64_t ReclaimableOf(const std::string& json) {
    const std::string value = JsonValue(json, "reclaimable_bytes");
    // A missing key yields the largest 64-bit value, which no expected count in these tests
    // equals, so an absent field fails the check instead of passing as 0.
    return value.empty() ? ~std::uint64_t{0} : std::stoull(value);
}

void SetYear(const fs::path& path, int year) {
    // 31557600 is the seconds of a 365.25-day year; since each year adds the same step, later
    // years always give later times, which is all the keep rules compare.
    const timespec when{static_cast<std::time_t>((year - 1970) * 31557600LL), 0};
    const timespec times[2] = {when, when};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

ino_t InodeOf(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_ino;
}

class CliChoices : public CliProgram {
protected:
    // Copies of one photo, dated, in several folders: "cache" holds the
    // oldest, "s" the shortest path, and new/hard.jpg is s/p.jpg under
    // another name.
    void BuildTree() {
        // The tree is rebuilt from nothing each time, since a preceding deleting run removes
        // copies.
        fs::remove_all(root);
        const std::pair<const char*, int> dated[] = {
            {"old/p.jpg", 2001}, {"mid/p.jpg", 2010},  {"new/deeper/p.jpg", 2020},
            {"s/p.jpg", 2015},   {"keep/p.jpg", 2012}, {"cache/p.jpg", 1999},
        };
        for (const auto& [name, year] : dated) {
            WriteFile(root / name, kPhoto);
            // Times are set after writing, as writing would move the modification time again.
            SetYear(root / name, year);
        }
        // The hard link is made after s/p.jpg's date, so both names share one inode and its 2015
        // time.
        fs::create_hard_link(root / "s/p.jpg", root / "new/hard.jpg");
    }

    std::string R(const std::string& relative) const { return (root / relative).string(); }
    // Paths outside root are returned as they are, so a stray path shows up in full in a failed
    // comparison.
    std::string Rel(std::string path) const {
        const std::string prefix = root.string() + "/";
        return path.starts_with(prefix) ? path.substr(prefix.size()) : path;
    }
};

// ---- Which copy stays ------------------------------------------------------------

TEST_F(CliChoices, EachRuleKeepsItsCopyAndActsOnTheOthers) {
    const std::vector<std::string> all = {"old/p.jpg",  "mid/p.jpg",  "new/deeper/p.jpg",
                                          "s/p.jpg",    "keep/p.jpg", "new/hard.jpg",
                                          "cache/p.jpg"};
    const std::string kProtected = " (protected)";
    const std::string kSameFile = " (the kept file under another name)";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string kept;
        std::map<std::string, std::string> staying;  // and why, as the dry run says
        std::set<std::string> protectedFiles;
        std::uint64_t reclaimable;
    };
    // Most cases leave out the cache folder, so cache/p.jpg, dated 1999, does not win the oldest
    // rule.
    const std::vector<std::string> X = {"--exclude", "cache"};
    const auto with = [&](std::vector<std::string> args, bool exclude = true) {
        if (exclude) {
            args.insert(args.end(), X.begin(), X.end());
        }
        return args;
    };
    // Reclaimable bytes count distinct inodes: with oldest, mid, new/deeper, s, keep and new/hard
    // go, but s and new/hard are one file, so 4 times 5 gives 20; with nothing excluded,
    // cache/p.jpg stays and old/p.jpg joins them, 5 times 5 gives 25.
    const Case cases[] = {
        {"oldest", with({"--keep", "oldest"}), "old/p.jpg", {}, {}, 20},
        {"oldest, nothing excluded", with({"--keep=oldest"}, false), "cache/p.jpg", {}, {}, 25},
        {"newest", with({"--keep", "newest"}), "new/deeper/p.jpg", {}, {}, 20},
        // A copy that is the kept file under another name frees nothing and
        // stays, unless -H asks for it.
        {"shortest path",
         with({"--keep", "shortest-path"}),
         "s/p.jpg",
         {{"new/hard.jpg", kSameFile}},
         {},
         20},
        {"shortest path, -H", with({"--keep", "shortest-path", "-H"}), "s/p.jpg", {}, {}, 20},
        // A protected copy is kept whatever the rule says.
        {"oldest, one protected",
         with({"--keep", "oldest", "--protect", R("keep")}),
         "keep/p.jpg",
         {},
         {"keep/p.jpg"},
         20},
        {"oldest, two protected",
         with({"--keep", "oldest", "--protect", R("keep"), "--protect", R("s") + "/"}),
         "keep/p.jpg",
         {{"s/p.jpg", kProtected}, {"new/hard.jpg", kSameFile}},
         {"keep/p.jpg", "s/p.jpg"},
         15},
        {"a protected folder holding two copies",
         with({"--keep", "newest", "--protect", R("new")}),
         "new/deeper/p.jpg",
         {{"new/hard.jpg", kProtected}, {"s/p.jpg", kSameFile}},
         {"new/deeper/p.jpg", "new/hard.jpg"},
         15},
        // Every copy protected: the group is left alone.
        {"everything protected",
         with({"--keep", "newest", "--protect", root.string()}),
         "new/deeper/p.jpg",
         {{"old/p.jpg", kProtected},
          {"mid/p.jpg", kProtected},
          {"s/p.jpg", kProtected},
          {"keep/p.jpg", kProtected},
          {"new/hard.jpg", kProtected}},
         {"old/p.jpg", "mid/p.jpg", "new/deeper/p.jpg", "s/p.jpg", "keep/p.jpg", "new/hard.jpg"},
         0},
    };
    // The files expected to go are all but the kept one, those the case says stay, and cache/
    // whenever it was excluded.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool excluded = std::find(c.args.begin(), c.args.end(), "--exclude") != c.args.end();
        std::set<std::string> going;
        for (const std::string& file : all) {
            if (file != c.kept && !c.staying.contains(file) &&
                !(excluded && file.starts_with("cache/"))) {
                going.insert(file);
            }
        }

        // What the dry run says: each file of the group once, kept copy first.
        BuildTree();
        std::vector<std::string> args = {"-r", "--delete", "--dry-run"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(root.string());
        Outcome outcome = Run(args);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        // Only the first "Would" line has a fixed place, the kept copy; the rest are compared
        // after sorting, since their order is not tested.
        std::vector<std::string> expectedLines = {"Would keep: " + R(c.kept)};
        std::vector<std::string> seenLines;
        std::istringstream lines(outcome.err);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("Would ")) {
                seenLines.push_back(line);
            }
        }
        ASSERT_FALSE(seenLines.empty()) << outcome.err;
        EXPECT_EQ(seenLines.front(), expectedLines.front());
        for (const auto& [file, why] : c.staying) {
            expectedLines.push_back("Would keep: " + R(file) + why);
        }
        for (const std::string& file : going) {
            expectedLines.push_back("Would delete: " + R(file));
        }
        std::sort(expectedLines.begin(), expectedLines.end());
        std::sort(seenLines.begin(), seenLines.end());
        EXPECT_EQ(seenLines, expectedLines);
        // The summary counts what would be deleted, so it must equal the size of going.
        EXPECT_NE(outcome.err.find("Dry run: " + std::to_string(going.size()) +
                                   " files would be deleted; nothing was touched."),
                  std::string::npos)
            << outcome.err;

        // What the JSON marks; the listing order is the search's, whatever is kept.
        args = {"-r", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(root.string());
        // The same choices with --json must mark exactly one file as kept and the protected ones,
        // while listing every file of the group once.
        outcome = Run(args);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const std::vector<JsonFile> files = JsonFiles(outcome.out);
        EXPECT_EQ(files.size(), 1 + c.staying.size() + going.size());
        std::set<std::string> kept;
        std::set<std::string> protectedFiles;
        for (const JsonFile& file : files) {
            if (file.keep) {
                kept.insert(Rel(file.path));
            }
            if (file.isProtected) {
                protectedFiles.insert(Rel(file.path));
            }
        }
        EXPECT_EQ(kept, std::set<std::string>{c.kept});
        EXPECT_EQ(protectedFiles, c.protectedFiles);
        EXPECT_EQ(ReclaimableOf(outcome.out), c.reclaimable);
        EXPECT_NE(outcome.err.find(" reclaimable"), std::string::npos);

        // What the delete leaves.
        args = {"-r", "--delete", "--yes"};
        // A real deletion with --yes must keep the kept and staying files intact and remove every
        // file in going.
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(root.string());
        outcome = Run(args);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(ReadFile(root / c.kept), kPhoto);
        for (const auto& [file, why] : c.staying) {
            EXPECT_EQ(ReadFile(root / file), kPhoto) << file;
        }
        for (const std::string& file : going) {
            EXPECT_FALSE(fs::exists(root / file)) << file;
        }
    }
}

// Without --keep, the first file in the JSON listing is the kept one, and no other file is marked.
TEST_F(CliChoices, TheWindowsRuleKeepsTheFirstFound) {
    BuildTree();
    const Outcome outcome = Run({"-r", "--json", "--exclude", "cache", root.string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<JsonFile> files = JsonFiles(outcome.out);
    ASSERT_EQ(files.size(), 6u);
    EXPECT_TRUE(files.front().keep);
    for (std::size_t i = 1; i < files.size(); ++i) {
        EXPECT_FALSE(files[i].keep) << files[i].path;
    }
}

// ---- Filters -----------------------------------------------------------------------

TEST_F(CliChoices, SizeAndNameFiltersCountTheFilesTheyLeaveOut) {
    // The tiny files are 1 byte and the big ones 3072 bytes, which is exactly 3K, so --min-size=3K
    // keeps them and 3073 leaves nothing.
    WriteFile(root / "tiny1", "x");
    WriteFile(root / "tiny2", "x");
    WriteFile(root / "big1", std::string(3 * 1024, 'b'));
    WriteFile(root / "big2", std::string(3 * 1024, 'b'));
    WriteFile(root / "skip/big3", std::string(3 * 1024, 'b'));
    const std::string R = root.string();
    struct Case {
        std::vector<std::string> args;
        Groups groups;
        int total;
    };
    // Filters by size still count the files they leave out in total_files, while --exclude keeps
    // files out of that count.
    const Case cases[] = {
        {{"-r", R}, {{"big1", "big2", "skip/big3"}, {"tiny1", "tiny2"}}, 5},
        {{"-r", "--min-size", "2", R}, {{"big1", "big2", "skip/big3"}}, 5},
        {{"-r", "--min-size=3K", R}, {{"big1", "big2", "skip/big3"}}, 5},
        {{"-r", "--min-size", "3073", R}, {}, 5},
        {{"-r", "--max-size", "1k", R}, {{"tiny1", "tiny2"}}, 5},
        {{"-r", "--exclude", "skip", "--exclude", "tiny?", R}, {{"big1", "big2"}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--json");
        const Outcome outcome = Run(args);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_NE(outcome.out.find("\"total_files\": " + std::to_string(c.total) + ","),
                  std::string::npos)
            << outcome.out;
        Groups groups;
        // Groups are rebuilt from the JSON by name, since every big file shares content and every
        // tiny file shares content.
        for (const std::string& line :
             {std::string("big"), std::string("tiny")}) {  // the two possible groups
            std::vector<std::string> group;
            for (const JsonFile& file : JsonFiles(outcome.out)) {
                if (Rel(file.path).find(line) != std::string::npos) {
                    group.push_back(Rel(file.path));
                }
            }
            if (!group.empty()) {
                groups.push_back(group);
            }
        }
        EXPECT_EQ(Relative(groups), Relative(c.groups));
    }
}

TEST_F(CliChoices, OneFileSystemStaysOnTheSourcesFileSystem) {
    mollwick::test::TempFolder volume("/dev/shm");
    struct stat here {};
    struct stat there {};
    ::stat(root.c_str(), &here);
    ::stat(volume.Path().c_str(), &there);
    // The test needs a second file system; when /dev/shm shares /tmp's device it cannot show
    // anything, so it is skipped.
    if (here.st_dev == there.st_dev) {
        GTEST_SKIP() << "/dev/shm is on the same file system as /tmp here";
    }
    WriteFile(root / "a", "same");
    WriteFile(fs::path(volume.Path()) / "b", "same");
    // Following the link with -L reaches b on the other file system; adding -x must stop there, so
    // no group is left.
    fs::create_directory_symlink(volume.Path(), root / "shm");
    EXPECT_EQ(Relative(ParseGroups(Run({"-rL", root.string()}).out)), (Groups{{"a", "shm/b"}}));
    EXPECT_EQ(Relative(ParseGroups(Run({"-rLx", root.string()}).out)), Groups{});
}

// ---- Trash, links and clones ---------------------------------------------------------

TEST_F(CliChoices, TrashMovesTheCopiesWithTheirDescriptions) {
    BuildTree();
    const fs::path xdg = Work() / "xdg";
    // Pointing XDG_DATA_HOME at the work folder keeps the trash inside the test's folder.
    environment["XDG_DATA_HOME"] = xdg.string();
    const Outcome outcome =
        Run({"-r", "--keep", "oldest", "--exclude", "cache", "--trash", "--yes", root.string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("Moved/Deleted files: 5\n"), std::string::npos) << outcome.err;
    EXPECT_EQ(ReadFile(root / "old/p.jpg"), kPhoto);
    const fs::path trash = xdg / "Trash";
    std::multiset<std::string> paths;
    // Each .trashinfo file must hold exactly a header, a Path= line and a DeletionDate= line
    // shaped as a local date and time.
    for (const auto& entry : fs::directory_iterator(trash / "info")) {
        std::istringstream info(ReadFile(entry.path()));
        std::string header;
        std::string path;
        std::string date;
        std::string more;
        std::getline(info, header);
        std::getline(info, path);
        std::getline(info, date);
        EXPECT_EQ(header, "[Trash Info]");
        ASSERT_TRUE(path.starts_with("Path=")) << path;
        EXPECT_TRUE(date.starts_with("DeletionDate=") &&
                    HasShape(date.substr(13), "####-##-##T##:##:##"))
            << date;
        EXPECT_FALSE(std::getline(info, more));
        paths.insert(Rel(path.substr(5)));
        const std::string name = entry.path().filename().string();
        // The info file's name less its 10-character ".trashinfo" suffix names the moved file
        // under Trash/files.
        EXPECT_EQ(ReadFile(trash / "files" / name.substr(0, name.size() - 10)), kPhoto);
    }
    EXPECT_EQ(paths, (std::multiset<std::string>{"mid/p.jpg", "new/deeper/p.jpg", "s/p.jpg",
                                                 "keep/p.jpg", "new/hard.jpg"}));
}

TEST_F(CliChoices, LinksReplaceTheCopiesAndClonesNeedAFileSystemThatCanMakeThem) {
    BuildTree();
    Outcome outcome = Run(
        {"-r", "--keep", "shortest-path", "--exclude", "cache", "--link", "--yes", root.string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The copy that was the kept file already is not counted.
    EXPECT_NE(outcome.err.find("Replaced files: 4\n"), std::string::npos) << outcome.err;
    // s/p.jpg is kept; new/hard.jpg already shares its inode, so four files are replaced, and
    // afterwards all six names point to one inode, giving a link count of 6.
    for (const char* name :
         {"old/p.jpg", "mid/p.jpg", "new/deeper/p.jpg", "keep/p.jpg", "new/hard.jpg"}) {
        EXPECT_EQ(InodeOf(root / name), InodeOf(root / "s/p.jpg")) << name;
        EXPECT_EQ(ReadFile(root / name), kPhoto);
    }
    struct stat st {};
    ::stat((root / "s/p.jpg").c_str(), &st);
    EXPECT_EQ(st.st_nlink, 6u);
    // Once linked, a second run finds nothing to free and nothing to do.
    outcome = Run(
        {"-r", "--keep", "shortest-path", "--exclude", "cache", "--link", "--yes", root.string()});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find(", 0 bytes reclaimable"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("Replaced files: 0"), std::string::npos) << outcome.err;

    BuildTree();
    const ino_t before = InodeOf(root / "mid/p.jpg");
    outcome =
        Run({"-r", "--keep", "oldest", "--exclude", "cache", "--reflink", "--yes", root.string()});
    // Whether this file system can clone decides; either way nothing is lost.
    const int in = ::open((root / "old/p.jpg").c_str(), O_RDONLY);
    const int out = ::open((Work() / "probe").c_str(), O_WRONLY | O_CREAT, 0600);
    const bool canClone = ::ioctl(out, FICLONE, in) == 0;
    ::close(in);
    ::close(out);
    EXPECT_EQ(ReadFile(root / "mid/p.jpg"), kPhoto);
    if (canClone) {
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_NE(InodeOf(root / "mid/p.jpg"), before);
    } else {
        // Without cloning, the run ends with status 2, names the file it left in place, and
        // mid/p.jpg keeps its inode and content.
        EXPECT_EQ(outcome.status, 2) << outcome.err;
        EXPECT_EQ(InodeOf(root / "mid/p.jpg"), before);
        EXPECT_NE(outcome.err.find("--reflink needs a file system that can clone files"),
                  std::string::npos)
            << outcome.err;
        EXPECT_NE(outcome.err.find("left in place: " + R("mid/p.jpg") + ": "), std::string::npos);
    }
}

// ---- What a run tells a script ----------------------------------------------------------

TEST_F(CliChoices, Print0EndsPathsAndGroupsWithNul) {
    WriteFile(root / "a b", "one");
    // A name with a newline shows why NUL ends are needed; the two files' order is not fixed, so
    // the first name is read from the output.
    WriteFile(root / "new\nline", "one");
    const Outcome outcome = Run({"-0", root.string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::string first = outcome.out.substr(0, outcome.out.find('\0'));
    const std::string second = first == R("a b") ? R("new\nline") : R("a b");
    // Each path ends with one NUL, and the group ends with one more.
    EXPECT_EQ(outcome.out, first + '\0' + second + '\0' + '\0');
    // -0 and --json together are refused with status 1.
    EXPECT_EQ(Run({"-0", "--json", root.string()}).status, 1);
}

TEST_F(CliChoices, SummaryAndJsonCountEachFileOnce) {
    WriteFile(root / "a", std::string(1536, 'z'));
    WriteFile(root / "b", std::string(1536, 'z'));
    // c is a hard link to b, so the group has three names but two files to free besides a.
    fs::create_hard_link(root / "b", root / "c");
    WriteFile(root / "d", std::string(1536, 'z'));
    SetYear(root / "a", 2001);
    SetYear(root / "b", 2002);
    SetYear(root / "d", 2003);
    // The POSIX TZ string IST-5:30 means five and a half hours east of UTC, so each modified_iso
    // must end in +05:30.
    environment["TZ"] = "IST-5:30";  // a zone half an hour off the hour
    Outcome outcome = Run({"--json", "--keep", "oldest", root.string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // b and c are one file: removing both frees its size once, and d's.
    EXPECT_EQ(ReclaimableOf(outcome.out), 3072u);
    EXPECT_EQ(outcome.err, "1 group, 3 duplicate files, 3.0 KiB reclaimable (3072 bytes)\n");
    for (const JsonFile& file : JsonFiles(outcome.out)) {
        EXPECT_TRUE(HasShape(file.modifiedIso, "####-##-##T##:##:##+05:30")) << file.modifiedIso;
    }
    // Quiet: nothing but what was asked.
    outcome = Run({"-q", root.string()});
    EXPECT_EQ(outcome.err, "");
}

TEST_F(CliChoices, OptionsAsGetoptReadsThem) {
    WriteFile(root / "-x/a", "same");
    WriteFile(root / "-x/b", "same");
    const std::string folder = (root / "-x").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errorText;
    };
    // A unique beginning such as --recur or --by-c is accepted, and options may follow the folder;
    // a folder named -x needs -- before it.
    const Case cases[] = {
        // Options after the folders, long options by a unique beginning.
        {{root.string(), "--recur", "--by-c"}, 0, ""},
        {{"--", folder}, 0, ""},
        {{"-r", "--re", root.string()}, 1, "option --re is ambiguous (--recursive, --reflink)"},
        {{"--json=yes", root.string()}, 1, "option --json takes no value"},
        {{"--keep", "largest", root.string()}, 1, "--keep takes first, oldest, newest"},
        {{"--min-size", "2X", root.string()}, 1, "\"2X\" is not a size"},
        {{"--min-size", "2M", "--max-size", "1M", root.string()}, 1, "is larger than"},
        {{"--trash", "--link", root.string()}, 1, "--trash and --link cannot be used together"},
        {{"--protect", (root / "nope").string(), root.string()},
         1,
         "the protected folder does not exist"},
        {{"--link", root.string()}, 1, "refusing to replace files by hard links without"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_NE(outcome.err.find(c.errorText), std::string::npos) << outcome.err;
        if (c.status == 0) {
            EXPECT_EQ(Relative(ParseGroups(outcome.out)), (Groups{{"-x/a", "-x/b"}}));
        }
    }
    const Outcome help = Run({"--help"});
    EXPECT_NE(help.out.find("Put -- before folder"), std::string::npos);
    EXPECT_NE(help.out.find("-e jpg,JPG"), std::string::npos);
}

// Files the search could not read are named, and the run says it is not whole.
TEST_F(CliChoices, FilesThatCannotBeReadAreNamed) {
    // locked has the same 11-byte size as a and b, so the search must read it to compare, and that
    // read fails.
    WriteFile(root / "a", "same size 1");
    WriteFile(root / "b", "same size 1");
    WriteFile(root / "locked", "same size 2");
    // As root, permissions do not stop reads, so the run is made as nobody, with the folders and
    // the two readable files opened to others.
    if (::geteuid() == 0) {
        runAs = 65534;  // nobody: permissions do not stop root
        fs::permissions(Work(),
                        fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(root,
                        fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        for (const char* name : {"a", "b"}) {
            fs::permissions(root / name, fs::perms::others_read, fs::perm_options::add);
        }
    }
    fs::permissions(root / "locked", fs::perms::none);
    // The user nobody may not use the tests' digest cache; it is not the point here.
    const Outcome outcome = Run({"-q", "--no-cache", root.string()});
    // A status of 127 is taken to mean the program could not be started as nobody, and the test is
    // skipped.
    if (outcome.status == 127) {
        GTEST_SKIP() << "the program cannot be run as nobody from here";
    }
    // Status 2 reports an unfinished search, yet the readable pair is still grouped and the unread
    // file is named in a single line.
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    EXPECT_EQ(Relative(ParseGroups(outcome.out)), (Groups{{"a", "b"}}));
    EXPECT_EQ(outcome.err, "mollwick-cli: could not read " + R("locked") + ": permission denied\n");
}

}  // namespace
