/*
 * Tests for the folder walk behind a search. SplitPaths cuts the source list apart,
 * PassesExtensionFilter decides by extension, and the other tests drive a whole search through
 * WorkerHarness, which gives a CFinderThread a request and records on a RecordingPort what the
 * worker posts. From those messages the tests read the final file count, the groups, the progress
 * reports and the closing WM_FINDER_DONE. With them they check the walk's depth-first order,
 * links, FIFOs, folders named twice, folders that cannot be listed, stop requests, a listing
 * thread that cannot start, and a low descriptor limit. Each case builds its own tree in a
 * TempFolder and uses a fresh harness, so state carries over only where a test sets it on the
 * worker on purpose.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "engine/FolderWalker.h"
#include "platform/DirectoryReader.h"
#include "support/WorkerHarness.h"

namespace mollwick::test {
namespace {

TEST(SplitPaths, CutsAtEveryLineBreakAndKeepsSpaces) {
    struct Case {
        std::string text;
        std::vector<std::string> folders;
    };
    // Any run of \r and \n separates two paths. Empty pieces are dropped, and spaces in or around
    // a path are kept, as in " /a b ".
    const Case cases[] = {
        {"\r\n/a\r\n/b\r\n/c", {"/a", "/b", "/c"}},
        {"\r\n/a\r\n\r\n\n\r/b\r\n", {"/a", "/b"}},
        {" /a b \n/c", {" /a b ", "/c"}},
        {"/only", {"/only"}},
        {"", {}},
        {"\r\n\r\n", {}},
    };
    for (const Case& c : cases) {
        // Starts with one entry to show that SplitPaths appends to the vector rather than clearing
        // it. It returns true only when at least one path was added.
        std::vector<std::string> folders{"kept"};
        EXPECT_EQ(SplitPaths(c.text, folders), !c.folders.empty()) << c.text;
        folders.erase(folders.begin());
        EXPECT_EQ(folders, c.folders) << c.text;
    }
}

TEST(ExtensionFilter, MatchesTheExtensionAnywhereInTheList) {
    struct Case {
        std::string filter;
        std::string name;
        bool passes;
    };
    // The extension is searched for as a substring of the whole filter text, case-sensitively, so
    // pg and g,p pass with jpg,png, while bak and JPG do not. README and .hidden fail there and
    // pass only with *. trailing. has an empty extension, which even the empty filter contains.
    // Bytes are compared as they stand, so a multibyte extension matches itself.
    const Case cases[] = {
        {"jpg,png", "photo.jpg", true},
        {"jpg,png", "photo.JPG", false},
        {"jpg,png", "logo.pg", true},
        {"jpg,png", "photo.jpg.bak", false},
        {"jpg,png", "archive.g,p", true},
        {"jpg,png", ".hidden", false},
        {"jpg,png", "README", false},
        {"*", "README", true},
        {"*", ".hidden", true},
        {"", "photo.jpg", false},
        {"", "trailing.", true},
        {"jpg", "a.JPG", false},
        {"\xC3\xA9t\xC3\xA9", "x.\xC3\xA9t\xC3\xA9", true},
    };
    CFinderThread worker;
    for (const Case& c : cases) {
        worker.m_strExtensions = c.filter;
        // The flag is set together with the text, because * is recognised through
        // m_bAllExtensions.
        worker.m_bAllExtensions = c.filter == "*";
        EXPECT_EQ(worker.PassesExtensionFilter(c.name), c.passes)
            << "filter '" << c.filter << "' name '" << c.name << "'";
    }
}

// The last progress of a search carries the final count.
std::int32_t TotalFiles(const RecordingPort& port) {
    const std::vector<CProgressInfo> progress = port.Progress();
    return progress.empty() ? -1 : progress.back().nTotalFiles;
}

TEST(FolderScan, SubfolderHiddenAndFilterRules) {
    TempFolder tree;
    tree.Write("a.txt", "1");
    tree.Write("b.JPG", "2");
    tree.Write(".hidden.txt", "3");
    tree.Write("sub/c.txt", "4");
    tree.Write(".hiddendir/d.txt", "5");
    struct Case {
        bool subfolders;
        bool hidden;
        std::string filter;
        std::int32_t total;
        std::size_t filed;
    };
    // total counts what the walk met, and filed counts the entries in the results (one per
    // distinct name here). A name the extension filter rejects is still counted but not filed:
    // with txt, 5 are met and 4 filed, and jpg never matches b.JPG. Hidden names and subfolders
    // that are left out are not counted at all.
    const Case cases[] = {
        {false, false, "*", 2, 2}, {true, false, "*", 3, 3},  {false, true, "*", 3, 3},
        {true, true, "*", 5, 5},   {true, true, "txt", 5, 4}, {false, false, "jpg", 2, 0},
    };
    for (const Case& c : cases) {
        WorkerHarness harness;
        ASSERT_TRUE(
            harness.Search({{tree.Path()}, c.filter, COMPARE_BY_NAME, c.subfolders, c.hidden}));
        EXPECT_EQ(TotalFiles(harness.Port()), c.total) << c.subfolders << c.hidden << c.filter;
        EXPECT_EQ(harness.Results().size(), c.filed) << c.subfolders << c.hidden << c.filter;
    }
}

TEST(FolderScan, FinishesASubtreeBeforeTheNextEntry) {
    TempFolder tree;
    // Same name everywhere: the group's first file is whichever the walk met first.
    for (const char* folder : {"a", "b", "c"}) {
        tree.Write(std::string(folder) + "/same", folder);
        tree.Write(std::string(folder) + "/deeper/same", folder);
    }
    tree.Write("same", "top");
    WorkerHarness harness;
    ASSERT_TRUE(harness.Search({{tree.Path()}, "*", COMPARE_BY_NAME, true, false}));

    // The order a depth-first walk gives, from the same listings.
    std::vector<std::string> expected;
    // Replays the walk from DirectoryReader's own order, descending into each folder as soon as it
    // is listed, so the test assumes nothing about the order entries come in.
    std::function<void(const std::string&)> walk = [&](const std::string& folder) {
        DirectoryReader listing(folder);
        FileInfo entry;
        while (listing.Next(entry)) {
            if (entry.name == "." || entry.name == "..") {
                continue;
            }
            if (entry.isFolder) {
                // Folder paths end in a slash so entry names join straight on.
                walk(folder + entry.name + "/");
            } else {
                expected.push_back(folder + entry.name);
            }
        }
    };
    walk(tree.Path() + "/");
    // By name, all seven files called same make one group, in the order the walk met them.
    ASSERT_EQ(harness.Groups().size(), 1u);
    EXPECT_EQ(harness.Groups()[0], expected);
}

TEST(FolderScan, ProgressEveryFifthFileAndOnceAtTheEnd) {
    for (int files : {4, 5, 9, 10}) {
        TempFolder tree;
        for (int i = 0; i < files; ++i) {
            tree.Write("f" + std::to_string(i), std::to_string(i));
        }
        WorkerHarness harness;
        ASSERT_TRUE(harness.Search({{tree.Path()}}));
        const std::vector<PostedMessage> messages = harness.Port().Messages();
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages.back().message, WM_FINDER_DONE);
        EXPECT_EQ(messages.back().wParam, FINDER_OP_SEARCH);
        EXPECT_EQ(messages.back().lParam, 0);
        const std::vector<CProgressInfo> progress = harness.Port().Progress();
        // One report at every fifth file, plus a final one even when the count is a multiple of
        // five: 4 files give 1 report, 5 give 2, and 10 give reports at 5, at 10 and a final 10.
        EXPECT_EQ(progress.size(), static_cast<std::size_t>(files / 5 + 1)) << files;
        EXPECT_EQ(progress.back().nTotalFiles, files);
        for (std::size_t i = 0; i + 1 < progress.size(); ++i) {
            EXPECT_EQ(progress[i].nTotalFiles, static_cast<std::int32_t>(5 * (i + 1)));
        }
    }
}

TEST(FolderScan, AWindowThatHasNotTakenItsLastReportGetsOnlyTheFinalOne) {
    TempFolder tree;
    for (int i = 0; i < 23; ++i) {
        tree.Write("f" + std::to_string(i), "x");
    }
    WorkerHarness harness;
    // The port says the window has not taken its last report, so the four reports at 5, 10, 15 and
    // 20 are held back and only the final 23 is posted.
    harness.Port().SetProgressWaiting(true);
    ASSERT_TRUE(harness.Search({{tree.Path()}}));
    const std::vector<CProgressInfo> progress = harness.Port().Progress();
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].nTotalFiles, 23);
}

TEST(FolderScan, UnlistableFolderReportsItsErrorAndTheNextIsScanned) {
    TempFolder tree;
    tree.Write("x/a", "same");
    tree.Write("x/b", "same");
    WorkerHarness harness;
    // nope does not exist. The error is reported as progress, and x is still scanned, where a and
    // b form one group.
    ASSERT_TRUE(harness.Search({{tree.Path("nope"), tree.Path("x")}}));
    const std::vector<CProgressInfo> progress = harness.Port().Progress();
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0].strCurrentFile,
              "Error handle while searching on path " + tree.Path("nope") + "/.. Err n\u00B0 2");
    EXPECT_EQ(harness.Groups().size(), 1u);
}

TEST(FolderScan, AnEmptyListReportsAndScansNothing) {
    WorkerHarness harness;
    // A request with no source folder at all; the error report still comes, followed by final
    // counts of zero.
    ASSERT_TRUE(harness.Search({{}}));
    const std::vector<CProgressInfo> progress = harness.Port().Progress();
    ASSERT_EQ(progress.size(), 2u);  // the error, then the final counts
    EXPECT_EQ(
        progress[0].strCurrentFile.rfind("Error handle while searching on path Err n\u00B0 ", 0),
        0u);
    EXPECT_EQ(progress[1].nTotalFiles, 0);
}

TEST(FolderScan, NoFolderIsWalkedTwice) {
    TempFolder tree;
    tree.Write("top/a.txt", "same");
    tree.Write("top/inner/b.txt", "other");
    ASSERT_EQ(::symlink(tree.Path("top").c_str(), tree.Path("top/inner/loop").c_str()), 0);
    ASSERT_EQ(::mkfifo(tree.Path("top/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(tree.Path("top/a.txt").c_str(), tree.Path("top/link.txt").c_str()), 0);

    struct Case {
        std::vector<std::string> folders;
        bool subfolders;
    };
    // Each case names top twice: the same path, the path with a trailing slash, or one folder
    // nested in the other either way round. A folder walked twice would make a.txt meet itself and
    // form a group.
    const Case cases[] = {
        {{tree.Path("top"), tree.Path("top")}, false},
        {{tree.Path("top"), tree.Path("top") + "/"}, true},
        {{tree.Path("top"), tree.Path("top/inner")}, true},
        {{tree.Path("top/inner"), tree.Path("top")}, true},
    };
    for (const Case& c : cases) {
        for (std::int32_t mode : {COMPARE_BY_CONTENT, COMPARE_BY_NAME}) {
            WorkerHarness harness;
            ASSERT_TRUE(harness.Search({c.folders, "*", mode, c.subfolders, false}));
            // The streamed Groups()[0][0] is evaluated only when the check fails, that is, only
            // when a group exists.
            EXPECT_TRUE(harness.Groups().empty()) << harness.Groups()[0][0];
            // a.txt, the link to it and the FIFO are counted; with subfolders
            // b.txt too, and the link to a folder, counted and not entered.
            EXPECT_EQ(TotalFiles(harness.Port()), c.subfolders ? 5 : 3);
            // By name, only a.txt is filed, plus b.txt with subfolders; the links and the FIFO are
            // counted but not filed.
            if (mode == COMPARE_BY_NAME) {
                EXPECT_EQ(harness.Results().size(), c.subfolders ? 2u : 1u);
            }
        }
    }
}

// A link to a folder met during the walk leads anywhere (/proc/PID/root is the
// whole disk): it is counted like a link to a file and not entered, unless the
// request asks to follow links; a source folder given as a link is entered.
TEST(FolderScan, LinksToFoldersAreEnteredOnlyWhenAsked) {
    TempFolder tree;
    tree.Write("source/a.txt", "same");
    tree.Write("elsewhere/b.txt", "same");
    tree.Write("elsewhere/deeper/c.txt", "same");
    ASSERT_EQ(::symlink(tree.Path("elsewhere").c_str(), tree.Path("source/out").c_str()), 0);
    ASSERT_EQ(::symlink(tree.Path("elsewhere").c_str(), tree.Path("source/again").c_str()), 0);
    ASSERT_EQ(::symlink(tree.Path("source").c_str(), tree.Path("named").c_str()), 0);

    struct Case {
        const char* what;
        std::string folder;
        bool follow;
        int total;
        std::size_t groupSize;
    };
    // Not followed, the count is a.txt plus the two links, and a.txt has no match. Followed, out
    // is entered and counts b.txt and c.txt, while again adds nothing. The three files hold the
    // same text, so they form one group of three.
    const Case cases[] = {
        {"not followed", tree.Path("source"), false, 3, 0},
        {"source given as a link", tree.Path("named"), false, 3, 0},
        // Each folder once: "again" leads where "out" went already.
        {"followed", tree.Path("source"), true, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkerHarness harness;
        SearchRequest request{{c.folder}, "*", COMPARE_BY_CONTENT, true, false};
        request.followLinks = c.follow;
        ASSERT_TRUE(harness.Search(request));
        EXPECT_EQ(TotalFiles(harness.Port()), c.total);
        const auto groups = harness.Groups();
        EXPECT_EQ(groups.empty() ? 0 : groups[0].size(), c.groupSize);
    }
}

// Without a thread for the listing (a process limit), the search reports
// every source folder as one that cannot be listed and ends; nothing aborts.
TEST(FolderScan, AListingThreadThatCannotStartIsReportedNotFatal) {
    TempFolder tree;
    tree.Write("a.txt", "x");
    mollwick::testing::SetWalkThreadStartFails(true);
    WorkerHarness harness;
    // The result is kept and the hook cleared before any ASSERT, so a failure cannot leave thread
    // starts failing for the tests that follow.
    const bool ended = harness.Search({{tree.Path()}});
    mollwick::testing::SetWalkThreadStartFails(false);
    ASSERT_TRUE(ended);
    const std::vector<PostedMessage> messages = harness.Port().Messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0].progress->strCurrentFile, FormatScanError(tree.Path() + "/", EAGAIN));
    EXPECT_EQ(messages.back().message, WM_FINDER_DONE);
    EXPECT_EQ(TotalFiles(harness.Port()), 0);
}

TEST(FolderScan, AStopLeftSetWhileIdleDoesNotCutTheNextSearchShort) {
    TempFolder tree;
    for (int i = 0; i < 7; ++i) {
        tree.Write("f" + std::to_string(i), "x");
    }
    WorkerHarness harness;
    // A stop left set before the search is not honoured: all seven files are counted.
    harness.Worker().m_bStop = true;
    ASSERT_TRUE(harness.Search({{tree.Path()}}));
    EXPECT_EQ(TotalFiles(harness.Port()), 7);
}

TEST(FolderScan, AStopEndsTheSearchWithTheLastProgressThenDone) {
    TempFolder tree;
    for (int i = 0; i < 200; ++i) {
        tree.Write("d" + std::to_string(i % 4) + "/f" + std::to_string(i), std::to_string(i % 3));
    }
    WorkerHarness harness;
    CFinderThread& worker = harness.Worker();
    // The stop is set while the first report, at the fifth file, is being posted.
    harness.Port().OnFirstProgress([&worker] { worker.m_bStop = true; });
    ASSERT_TRUE(harness.Search({{tree.Path()}, "*", COMPARE_BY_CONTENT, true, false}));
    const std::vector<PostedMessage> messages = harness.Port().Messages();
    // Exactly three messages: the report at the fifth file, a final report still at 5 (so no file
    // is counted after the stop), then done. The flag is cleared afterwards.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].progress->nTotalFiles, 5);
    EXPECT_EQ(messages[1].message, WM_FINDER_PROGRESS);
    EXPECT_EQ(messages[1].progress->nTotalFiles, 5);
    EXPECT_EQ(messages[2].message, WM_FINDER_DONE);
    EXPECT_FALSE(worker.m_bStop);
}

TEST(FolderScan, WithoutAResultsMapNothingIsScanned) {
    TempFolder tree;
    tree.Write("a", "x");
    WorkerHarness harness;
    // Search is bypassed: only the port and the source text are set on the worker before the
    // search message is posted, so the search runs without a results map.
    harness.Worker().m_pMainDlg = &harness.Port();
    harness.Worker().m_strSourcePaths = "\r\n" + tree.Path();
    harness.Worker().PostThreadMessage(WM_FINDER_SEARCH);
    ASSERT_TRUE(harness.Port().WaitForDone().has_value());
    const std::vector<PostedMessage> messages = harness.Port().Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, WM_FINDER_DONE);
    EXPECT_EQ(messages[0].wParam, FINDER_OP_SEARCH);
    EXPECT_EQ(messages[0].lParam, 0);
}

}  // namespace
}  // namespace mollwick::test

namespace mollwick::test {
namespace {

TEST(FolderScan, AfterAStopTheRemainingSourcesStillReportWhatCannotBeListed) {
    TempFolder tree;
    for (int i = 0; i < 5; ++i) {
        tree.Write("first/f" + std::to_string(i), std::to_string(i));
        tree.Write("first/sub/g" + std::to_string(i), std::to_string(i));
    }
    tree.Write("second/h", "x");
    WorkerHarness harness;
    CFinderThread& worker = harness.Worker();
    harness.Port().OnFirstProgress([&worker] { worker.m_bStop = true; });
    // subfolders is off, so first yields its five files and the report at the fifth sets the stop.
    // missing is still reported as unlistable, and second is never counted, so the total stays 5.
    ASSERT_TRUE(harness.Search({{tree.Path("first"), tree.Path("missing"), tree.Path("second")},
                                "*",
                                COMPARE_BY_NAME,
                                false,
                                false}));
    std::vector<std::string> texts;
    for (const CProgressInfo& progress : harness.Port().Progress()) {
        texts.push_back(progress.strCurrentFile);
    }
    ASSERT_EQ(texts.size(), 3u);  // the fifth file, the missing folder, the last report
    EXPECT_EQ(texts[1],
              "Error handle while searching on path " + tree.Path("missing") + "/.. Err n\u00B0 2");
    EXPECT_EQ(harness.Port().Progress().back().nTotalFiles, 5);
}

// The files handed to the readers keep their folders open until they are
// settled. With few descriptors to spare, the search reads less far ahead and
// still reads every file.
TEST(FolderScan, ManyFoldersNeedNoMoreDescriptorsThanTheProcessMayOpen) {
    TempFolder tree;
    for (int i = 0; i < 600; ++i) {
        const std::string folder = "top/d" + std::to_string(i) + "/";
        // Each a file is 5000 bytes plus i % 50, so the 600 fall into 50 groups of 12. Each b is
        // unique, and the tree holds 1200 files in all.
        tree.Write(folder + "a", std::string(5000, 'a') + std::to_string(i % 50));
        tree.Write(folder + "b", std::to_string(i));
    }
    SearchRequest request{{tree.Path("top")}, "*", COMPARE_BY_CONTENT, true, false};
    request.reportUnreadable = true;
    WorkerHarness plenty;
    ASSERT_TRUE(plenty.Search(request));
    ASSERT_EQ(plenty.Groups().size(), 50u);

    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit before = limit;
    // Only 100 descriptors, far fewer than keeping all 600 folders open at once would need.
    limit.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    WorkerHarness few;
    const bool searched = few.Search(request);
    // The old limit is restored before any ASSERT, so a failure cannot leave the process short of
    // descriptors.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    ASSERT_TRUE(searched);
    // The same 50 groups, nothing unreadable, and all 1200 files counted: a lower limit changes
    // only how far ahead the search reads.
    EXPECT_EQ(few.Groups(), plenty.Groups());
    EXPECT_TRUE(few.Worker().m_unreadable.empty());
    EXPECT_EQ(TotalFiles(few.Port()), 1200);
}

}  // namespace
}  // namespace mollwick::test
