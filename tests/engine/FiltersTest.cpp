// What only the command line asks of a search: size limits, exclusions, one
// file system, protected folders, and the names of files it could not read.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "support/WorkerHarness.h"

namespace mollwick::test {
namespace {

// The last progress of a search carries the final count.
std::int32_t TotalFiles(const RecordingPort& port) {
    const std::vector<CProgressInfo> progress = port.Progress();
    // Returns -1 when no progress was posted, a value no real count can equal.
    return progress.empty() ? -1 : progress.back().nTotalFiles;
}

// The groups with paths relative to root, each sorted, in sorted order.
std::vector<std::vector<std::string>> Relative(std::vector<std::vector<std::string>> groups,
                                               const std::string& root) {
    // Cuts root and the slash after it from each path (with root /tmp/x, /tmp/x/sub/d becomes
    // sub/d). It then sorts inside and across the groups, so the comparison does not depend on the
    // order the walk met the files.
    for (auto& group : groups) {
        for (auto& path : group) {
            path.erase(0, root.size() + 1);
        }
        std::sort(group.begin(), group.end());
    }
    std::sort(groups.begin(), groups.end());
    return groups;
}

// Identifies path by the device and inode that stat reports. stat follows links, so a link and its
// target give the same folder. The resolved name is left empty if realpath fails.
ProtectedFolder Protect(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // With a null buffer, realpath allocates the result with malloc, which is why it is freed
    // below once it has been copied into the ProtectedFolder.
    char* resolved = ::realpath(path.c_str(), nullptr);
    ProtectedFolder folder{st.st_dev, st.st_ino, resolved != nullptr ? resolved : ""};
    std::free(resolved);
    return folder;
}

TEST(SearchFilters, LeftOutFilesAreCountedButNeverFiledAndExcludedFoldersNotEntered) {
    TempFolder tree;
    for (const char* name : {"s1", "s2", "t.tmp", "cache/c", "sub/d", "sub/cache.txt"}) {
        tree.Write(name, "ab");
    }
    // Two 3000-byte files with equal content form one group, apart from the six two-byte files
    // that all hold "ab".
    tree.Write("big1", std::string(3000, 'x'));
    tree.Write("big2", std::string(3000, 'x'));
    using Groups = std::vector<std::vector<std::string>>;
    const std::vector<std::string> allSmall = {"cache/c",       "s1",    "s2",
                                               "sub/cache.txt", "sub/d", "t.tmp"};
    struct Case {
        const char* what;
        SearchFilters filters;
        std::int32_t total;
        Groups groups;
    };
    const auto filters = [](std::uint64_t min, std::uint64_t max,
                            std::vector<std::string> excludes) {
        SearchFilters f;
        f.minSize = min;
        f.maxSize = max;
        f.excludes = std::move(excludes);
        return f;
    };
    // All bits set, so no file is too large.
    constexpr std::uint64_t kAny = ~std::uint64_t{0};
    // total is the final count. Files left out by size or by a file pattern are still counted, so
    // it stays 8. Only an excluded folder lowers it, by the files inside that are never seen: 1
    // for cache and 2 for sub. The bounds are inclusive: 3000 to 3000 keeps both big files, while
    // 3 to 2999 keeps nothing and leaves no group.
    const Case cases[] = {
        {"nothing left out", {}, 8, {{"big1", "big2"}, allSmall}},
        {"at least 3 bytes", filters(3, kAny, {}), 8, {{"big1", "big2"}}},
        {"at most 2 bytes", filters(0, 2, {}), 8, {allSmall}},
        {"exactly 3000 bytes", filters(3000, 3000, {}), 8, {{"big1", "big2"}}},
        {"nothing fits", filters(3, 2999, {}), 8, {}},
        // "cache" names a folder (not entered, its file not counted) and,
        // being matched against whole names, not cache.txt.
        {"excluded names",
         filters(0, kAny, {"*.tmp", "cache"}),
         7,
         {{"big1", "big2"}, {"s1", "s2", "sub/cache.txt", "sub/d"}}},
        {"a file pattern", filters(0, kAny, {"big?"}), 8, {allSmall}},
        {"a folder pattern",
         filters(0, kAny, {"su*"}),
         6,
         {{"big1", "big2"}, {"cache/c", "s1", "s2", "t.tmp"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs with readEveryFile off and on, and must give the same count and groups
        // both ways.
        for (const bool readEveryFile : {false, true}) {
            WorkerHarness harness;
            SearchRequest request{{tree.Path()}};
            request.subfolders = true;
            request.readEveryFile = readEveryFile;
            request.filters = c.filters;
            ASSERT_TRUE(harness.Search(request));
            EXPECT_EQ(TotalFiles(harness.Port()), c.total);
            EXPECT_EQ(Relative(harness.Groups(), tree.Path()), c.groups);
        }
    }
}

TEST(SearchFilters, OneFileSystemEntersNoFolderOfAnother) {
    TempFolder elsewhere("/dev/shm");
    struct stat here {};
    struct stat there {};
    TempFolder tree;
    ASSERT_EQ(::stat(tree.Path().c_str(), &here), 0);
    ASSERT_EQ(::stat(elsewhere.Path().c_str(), &there), 0);
    // The test needs elsewhere on a device other than tree's; when the two share st_dev there is
    // nothing to show, and it skips.
    if (here.st_dev == there.st_dev) {
        GTEST_SKIP() << "/dev/shm is on the same file system as /tmp here";
    }
    tree.Write("a", "x");
    tree.Write("sub/b", "x");
    WriteFile(elsewhere / "c", "x");
    // other is a link inside tree to elsewhere. followLinks is set below, so the link itself is
    // entered, and only oneFileSystem keeps c out. All three files hold "x", so any that are read
    // form one group.
    ASSERT_EQ(::symlink(elsewhere.Path().c_str(), tree.Path("other").c_str()), 0);
    for (const bool oneFileSystem : {false, true}) {
        WorkerHarness harness;
        SearchRequest request{{tree.Path()}};
        request.subfolders = true;
        request.followLinks = true;
        request.filters.oneFileSystem = oneFileSystem;
        ASSERT_TRUE(harness.Search(request));
        const std::vector<std::vector<std::string>> expected =
            oneFileSystem ? std::vector<std::vector<std::string>>{{"a", "sub/b"}}
                          : std::vector<std::vector<std::string>>{{"a", "other/c", "sub/b"}};
        EXPECT_EQ(Relative(harness.Groups(), tree.Path()), expected) << oneFileSystem;
        // The folder not entered is not counted either, like a hidden one.
        EXPECT_EQ(TotalFiles(harness.Port()), oneFileSystem ? 2 : 3);
    }
}

// A folder is protected whatever name reaches it: itself, through a link, or
// as a folder that holds the source folder.
TEST(SearchFilters, ProtectionFollowsTheFolderNotItsName) {
    TempFolder tree;
    tree.Write("keep/a", "x");
    tree.Write("keep/deep/b", "x");
    tree.Write("other/c", "x");
    ASSERT_EQ(::symlink(tree.Path("keep").c_str(), tree.Path("alias").c_str()), 0);
    struct Case {
        const char* what;
        std::vector<std::string> sources;
        std::vector<std::string> protect;
        std::set<std::string> protectedNames;
    };
    // protectedNames lists the file names the results mark as protected. A protected folder covers
    // every file under it, and a protected ancestor of a source covers that source, whichever path
    // named either of them.
    const Case cases[] = {
        {"nothing protected", {tree.Path()}, {}, {}},
        {"a folder in the source", {tree.Path()}, {tree.Path("keep")}, {"a", "b"}},
        {"named through a link", {tree.Path()}, {tree.Path("alias")}, {"a", "b"}},
        {"a folder deeper down", {tree.Path()}, {tree.Path("keep/deep")}, {"b"}},
        {"the source's parent",
         {tree.Path("keep/deep"), tree.Path("other")},
         {tree.Path()},
         {"b", "c"}},
        {"the source, named through a link",
         {tree.Path("alias"), tree.Path("other")},
         {tree.Path("keep")},
         {"a", "b"}},
        {"the source itself", {tree.Path("keep"), tree.Path("other")}, {tree.Path("other")}, {"c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkerHarness harness;
        SearchRequest request{c.sources};
        request.subfolders = true;
        // Protect runs stat and realpath here, so each folder is identified by device and inode
        // rather than by the path the case wrote.
        for (const std::string& folder : c.protect) {
            request.filters.protectedFolders.push_back(Protect(folder));
        }
        ASSERT_TRUE(harness.Search(request));
        std::set<std::string> seen;
        std::set<std::string> protectedNames;
        // Visits every record of every group; all files hold "x", so the files the search read
        // land in one group.
        for (const auto& [key, group] : harness.Results()) {
            const auto look = [&](const CFileRecord& record) {
                seen.insert(record.strName);
                if (record.bProtected) {
                    protectedNames.insert(record.strName);
                }
            };
            look(*group->pFirst);
            for (const auto& other : group->others) {
                look(*other);
            }
        }
        // At least two names must be seen, so the set compared next comes from a real group, not
        // an empty result.
        EXPECT_GE(seen.size(), 2u);
        EXPECT_EQ(protectedNames, c.protectedNames);
    }
}

TEST(SearchFilters, FilesThatCannotBeReadAreNamedWhenAsked) {
    TempFolder tree;
    tree.Write("a", "same size, one");
    tree.Write("b", "same size, two");
    tree.Write("c", "same size, one");
    for (const bool readEveryFile : {false, true}) {
        for (const bool report : {false, true}) {
            SCOPED_TRACE(std::to_string(readEveryFile) + std::to_string(report));
            // Written again on every pass because the hook below removed it on the one before.
            tree.Write("gone", "same size, one");
            WorkerHarness harness;
            // Gone between the listing and the read: no permission bit stops root.
            harness.Worker().m_afterListingForTesting = [&](const std::string& path) {
                if (path.ends_with("/gone")) {
                    std::filesystem::remove(path);
                }
            };
            SearchRequest request{{tree.Path()}};
            request.readEveryFile = readEveryFile;
            request.reportUnreadable = report;
            ASSERT_TRUE(harness.Search(request));
            // gone was listed but never read, so the only group is a and c; b has their size but
            // other content.
            EXPECT_EQ(Relative(harness.Groups(), tree.Path()),
                      (std::vector<std::vector<std::string>>{{"a", "c"}}));
            const std::vector<UnreadableFile>& unreadable = harness.Worker().m_unreadable;
            // Without reportUnreadable nothing is collected. With it, the single entry holds the
            // full path and ENOENT, whether or not readEveryFile is set.
            if (!report) {
                EXPECT_TRUE(unreadable.empty());
                continue;
            }
            ASSERT_EQ(unreadable.size(), 1u);
            EXPECT_EQ(unreadable[0].path, tree.Path("gone"));
            EXPECT_EQ(unreadable[0].error, ENOENT);
        }
    }
}

}  // namespace
}  // namespace mollwick::test
