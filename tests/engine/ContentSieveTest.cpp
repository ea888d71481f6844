#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>

#include "actions/ExportWriter.h"
#include "platform/DirectoryReader.h"
#include "platform/FileReader.h"
#include "support/WorkerHarness.h"

namespace mollwick::test {
namespace {

// Everything a reader of the results can see.
struct Outcome {
    std::vector<std::vector<std::string>> groups;
    std::vector<std::string> keys;
    std::int32_t totalFiles = 0;
    std::int32_t duplicates = 0;
    std::string exportBytes;

    bool operator==(const Outcome&) const = default;
};

Outcome Search(const std::string& root, bool readEveryFile,
               std::function<void(const std::string&)> afterListing = {},
               const std::string& cache = {}) {
    WorkerHarness harness;
    harness.Worker().m_afterListingForTesting = std::move(afterListing);
    SearchRequest request{{root}, "*", COMPARE_BY_CONTENT, true, true};
    request.readEveryFile = readEveryFile;
    request.digestCache = cache;
    EXPECT_TRUE(harness.Search(request));
    Outcome outcome;
    outcome.groups = harness.Groups();
    for (const auto& [key, group] : harness.Results()) {
        if (!group->others.empty()) {
            outcome.keys.push_back(key.Text());
        }
    }
    outcome.totalFiles = harness.Worker().m_nTotalFiles;
    outcome.duplicates = harness.Worker().m_nDuplicates;
    outcome.exportBytes = FormatExport(harness.Results());
    EXPECT_EQ(harness.Worker().m_strCacheNotice, "");
    return outcome;
}

Outcome SearchWithCache(const std::string& root, const std::string& cache) {
    return Search(root, false, {}, cache);
}

std::string RandomBytes(std::mt19937& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

// A tree where sizes repeat, first blocks are shared, twins differ in their
// last byte, files are hard-linked, and some files vanish, grow or change
// between their listing and their reading. Rebuilt from the seed each time,
// with fixed times, so two searches see the same tree.
void BuildTree(const std::string& root, unsigned seed) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    std::mt19937 random(seed);
    // Up to files long enough to be taken before the others, which part
    // after whole pieces.
    const std::size_t sizes[] = {0, 1, 100, 4095, 4096, 4097, 65536, 70000, 200000, 1100000};
    std::vector<std::pair<std::string, std::string>> written;  // path, content
    std::vector<std::string> steady;  // files no test step changes: safe to link to
    for (int i = 0; i < 160; ++i) {
        const std::string folder =
            root + "/d" + std::to_string(random() % 5) + (random() % 3 == 0 ? "/sub" : "");
        std::filesystem::create_directories(folder);
        const unsigned kind = random() % 6;
        std::string name = "f" + std::to_string(i);
        if (kind == 1 && !steady.empty()) {
            // A hard link to an earlier file. Neither ever changes: a change
            // through one name would reach a file listed long before.
            const std::string path = folder + "/" + name;
            if (::link(steady[random() % steady.size()].c_str(), path.c_str()) == 0) {
                continue;
            }
        }
        switch (random() % 12) {
            case 0:
                name += ".vanish";
                break;
            case 1:
                name += ".grow";
                break;
            case 2:
                name += ".change";
                break;
            default:
                break;
        }
        const std::string path = folder + "/" + name;
        std::string content;
        if (!written.empty() && kind >= 2) {
            content = written[random() % written.size()].second;
            if (kind == 3 && content.size() > 4096) {
                content.back() = static_cast<char>(content.back() ^ 1);  // last-byte twin
            } else if (kind == 4 && content.size() > 4096) {
                const std::size_t shared = content.size() > 3 * ContentSieve::kPieceSize
                                               ? 2 * ContentSieve::kPieceSize + 1
                                           : content.size() > 65536 ? 65536
                                                                    : 4096;
                content.replace(shared, content.size() - shared,
                                RandomBytes(random, content.size() - shared));
            }
        } else {
            content = RandomBytes(random, sizes[random() % std::size(sizes)]);
        }
        if (name.find('.') == std::string::npos) {
            steady.push_back(path);
        }
        WriteFile(path, content);
        written.emplace_back(path, content);
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
        ::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
}

// Changes a file right after the scan listed it, as another program might.
void ChangeAfterListing(const std::string& path) {
    auto endsWith = [&](const std::string& suffix) {
        return path.size() >= suffix.size() &&
               path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (endsWith(".vanish")) {
        ::unlink(path.c_str());
    } else if (endsWith(".grow")) {
        std::ofstream(path, std::ios::binary | std::ios::app) << 'x';
    } else if (endsWith(".change")) {
        std::string content = ReadFile(path).value_or(std::string());
        for (char& c : content) {
            c = static_cast<char>(c ^ 0x5A);
        }
        WriteFile(path, content);
    }
}

TEST(ContentSieve, GivesExactlyWhatReadingEveryFileGives) {
    TempFolder scratch;
    const std::string root = scratch.Path("tree");
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        BuildTree(root, seed);
        const Outcome everyFile = Search(root, true, ChangeAfterListing);
        BuildTree(root, seed);
        const Outcome sieved = Search(root, false, ChangeAfterListing);
        EXPECT_FALSE(everyFile.groups.empty()) << "seed " << seed;
        EXPECT_EQ(sieved.groups, everyFile.groups) << "seed " << seed;
        EXPECT_EQ(sieved.keys, everyFile.keys) << "seed " << seed;
        EXPECT_EQ(sieved.totalFiles, everyFile.totalFiles) << "seed " << seed;
        EXPECT_EQ(sieved.duplicates, everyFile.duplicates) << "seed " << seed;
        EXPECT_EQ(sieved.exportBytes, everyFile.exportBytes) << "seed " << seed;
    }
}

// Without a test acting at each listing, the sieve reads ahead of the worker
// on both threads; with one thread only, the worker does all the reading.
TEST(ContentSieve, ReadingAheadOnOneOrTwoThreadsGivesWhatReadingEveryFileGives) {
    TempFolder scratch;
    const std::string root = scratch.Path("tree");
    for (const bool helper : {true, false}) {
        mollwick::ContentSieve::FailHelperStartForTesting(!helper);
        for (unsigned seed : {7u, 8u}) {
            BuildTree(root, seed);
            const Outcome everyFile = Search(root, true);
            EXPECT_FALSE(everyFile.groups.empty()) << "seed " << seed;
            EXPECT_EQ(Search(root, false), everyFile) << "seed " << seed << " helper " << helper;
        }
    }
    mollwick::ContentSieve::FailHelperStartForTesting(false);
}

// Looks that wait for the disk open the files after them at once and ask for
// their first blocks ahead. The results are those of reading every file, and
// on one thread, where the work goes in one order, it opens no more files.
TEST(ContentSieve, LooksThatWaitForTheDiskGiveWhatReadingEveryFileGives) {
    TempFolder scratch;
    const std::string root = scratch.Path("tree");
    for (unsigned seed : {11u, 12u}) {
        BuildTree(root, seed);
        const Outcome everyFile = Search(root, true);
        std::uint64_t opens[2] = {};
        for (const bool helper : {true, false}) {
            mollwick::ContentSieve::FailHelperStartForTesting(!helper);
            for (const bool fromDisk : {false, true}) {
                mollwick::ContentSieve::LooksFromDiskForTesting(fromDisk);
                const std::uint64_t before = testing::FileReaderOpenCount();
                EXPECT_EQ(Search(root, false), everyFile)
                    << "seed " << seed << " helper " << helper << " from disk " << fromDisk;
                opens[fromDisk ? 1 : 0] = testing::FileReaderOpenCount() - before;
            }
        }
        mollwick::ContentSieve::LooksFromDiskForTesting(false);
        mollwick::ContentSieve::FailHelperStartForTesting(false);
        EXPECT_EQ(opens[1], opens[0]) << "seed " << seed;
    }
}

// The cache holds only what a search takes for settled: files older than the
// search by a margin. These were written just now, so the search's clock runs
// a minute ahead while a test needs them remembered.
class ClockAhead {
public:
    ClockAhead() { mollwick::ContentSieve::ShiftClockForTesting(60); }
    ~ClockAhead() { mollwick::ContentSieve::ShiftClockForTesting(0); }
    ClockAhead(const ClockAhead&) = delete;
    ClockAhead& operator=(const ClockAhead&) = delete;
};

timespec ChangeTime(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_ctim;
}

// Changes files behind the cache's back, each keeping its size and getting
// its old modification time back: edited in place, replaced by another file
// under its name, or only touched. Their status change time moves, as the
// system moves it for any change; the clock ticks coarsely, so a change within
// the tick of the file's last one is repeated until the time has moved.
void MakeStale(const std::string& root, unsigned seed) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    std::mt19937 random(seed);
    const timespec old[2] = {{1600000000, 0}, {1600000000, 0}};
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i];
        const timespec before = ChangeTime(path);
        switch (random() % 4) {
            case 0: {  // edited in place
                std::string content = ReadFile(path).value_or(std::string());
                if (content.empty()) {
                    continue;
                }
                content[content.size() / 2] = static_cast<char>(content[content.size() / 2] ^ 1);
                std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << content;
                break;
            }
            case 1: {  // replaced: another inode under the name
                std::string content = ReadFile(path).value_or(std::string());
                if (!content.empty()) {
                    content.back() = static_cast<char>(content.back() ^ 2);
                }
                WriteFile(path + ".new", content);
                ::utimensat(AT_FDCWD, (path + ".new").c_str(), old, 0);
                ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
                continue;
            }
            case 2:  // only touched back to the time it had
                break;
            default:  // left alone
                continue;
        }
        ::utimensat(AT_FDCWD, path.c_str(), old, 0);
        while (ChangeTime(path).tv_sec == before.tv_sec &&
               ChangeTime(path).tv_nsec == before.tv_nsec) {
            ::chmod(path.c_str(), 0644);
        }
    }
}

std::uint64_t CachedFiles(const std::string& cache) {
    sqlite3* db = nullptr;
    std::uint64_t rows = 0;
    if (sqlite3_open_v2(cache.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* count = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM digests", -1, &count, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW) {
            rows = static_cast<std::uint64_t>(sqlite3_column_int64(count, 0));
        }
        sqlite3_finalize(count);
    }
    sqlite3_close(db);
    return rows;
}

TEST(ContentSieve, ACacheColdWarmOrStaleGivesWhatReadingEveryFileGives) {
    TempFolder scratch;
    const std::string root = scratch.Path("tree");
    const std::string cache = scratch.Path("digests.sqlite");
    ClockAhead ahead;
    for (unsigned seed : {5u, 6u}) {
        BuildTree(root, seed);
        std::filesystem::remove(cache);
        const Outcome everyFile = Search(root, true);
        EXPECT_EQ(SearchWithCache(root, cache), everyFile) << "cold, seed " << seed;
        const bool remembered = CachedFiles(cache) > 0;  // not on every file system
        const std::uint64_t before = testing::FileReaderOpenCount();
        EXPECT_EQ(SearchWithCache(root, cache), everyFile) << "warm, seed " << seed;
        if (remembered) {
            EXPECT_EQ(testing::FileReaderOpenCount() - before, 0u) << "warm, seed " << seed;
        }
        MakeStale(root, seed);
        EXPECT_EQ(SearchWithCache(root, cache), Search(root, true)) << "stale, seed " << seed;
    }
}

TEST(ContentSieve, FilesChangedJustBeforeTheSearchAreNotRemembered) {
    TempFolder tree;
    const std::string content(6000, 'r');
    tree.Write("a", content);
    tree.Write("b", content);
    tree.Write("c", "small");
    tree.Write("d", "small");
    const std::string cache = tree.Path("digests.sqlite");
    EXPECT_EQ(SearchWithCache(tree.Path(), cache).groups.size(), 2u);
    EXPECT_EQ(CachedFiles(cache), 0u);
    ClockAhead ahead;
    EXPECT_EQ(SearchWithCache(tree.Path(), cache).groups.size(), 2u);
    EXPECT_EQ(CachedFiles(cache), 4u);
}

// The stop raised by the reads below, from inside the read g_stopAtRead.
std::atomic<std::atomic<bool>*> g_stopToRaise{nullptr};
std::atomic<int> g_reads{0};
std::atomic<int> g_readsAfterStop{0};
std::atomic<int> g_stopAtRead{0};

void RaiseStopAtAGivenRead() {
    const int read = ++g_reads;
    if (read == g_stopAtRead) {
        g_stopToRaise.load()->store(true);
    } else if (read > g_stopAtRead) {
        ++g_readsAfterStop;
    }
}

void WriteSparse(const std::string& path, off_t size, char mark, char lateMark = 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, &mark, 1, 0), 1);  // the first block tells the contents apart
    if (lateMark != 0) {
        ASSERT_EQ(::pwrite(fd, &lateMark, 1, off_t{1} << 20), 1);  // and so does a later piece
    }
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// A stop met in the middle of a compare, or of the two keys hashed side by
// side once the files compared part, ends the reading within a piece: each
// thread reads at most the pieces in its hands, and nothing more begins.
TEST(ContentSieve, AStopInTheMiddleOfTheReadingEndsItWithinAPiece) {
    const struct {
        const char* what;
        std::vector<char> contents;  // one file each, 16 MiB: 128 pieces
        std::vector<char> lateMarks;
        int stopAt;
    } cases[] = {
        // Two first blocks, then the compare, two reads a piece.
        {"compare", {'a', 'a'}, {0, 0}, 10},
        // Two first blocks, two pieces alike, then the two keys side by side.
        {"keys side by side", {'a', 'a'}, {'x', 'y'}, 40},
    };
    for (const auto& c : cases) {
        TempFolder tree;
        for (std::size_t i = 0; i < c.contents.size(); ++i) {
            WriteSparse(tree.Path("f" + std::to_string(i)), off_t{16} << 20, c.contents[i],
                        c.lateMarks[i]);
        }
        WorkerHarness harness;
        g_stopToRaise = &harness.Worker().m_bStop;
        g_reads = 0;
        g_readsAfterStop = 0;
        g_stopAtRead = c.stopAt;
        testing::SetFileReadHook(RaiseStopAtAGivenRead);
        ASSERT_TRUE(harness.Search({{tree.Path()}})) << c.what;
        testing::SetFileReadHook(nullptr);
        EXPECT_GE(g_reads.load(), c.stopAt) << c.what;
        // The other read of a pair in hand on this thread, and the read in
        // hand on the other.
        EXPECT_LE(g_readsAfterStop.load(), 2) << c.what;
        EXPECT_LT(harness.Groups().size(), c.contents.size() / 2) << c.what;
    }
}

// Gone between the compare that found it to be a content of its own and the
// hash that was to give it its key: the file is named as unreadable, and the
// twins it was compared with are listed all the same.
std::string g_toRemove;
int g_removeAtRead = 0;
void RemoveTheFileAtItsRead() {
    if (++g_reads == g_removeAtRead) {
        ASSERT_EQ(::unlink(g_toRemove.c_str()), 0);
    }
}

TEST(ContentSieve, AFileGoneBeforeItsKeyIsNamedAsUnreadable) {
    TempFolder tree;
    for (const char* name : {"x1", "x2", "x3"}) {
        WriteFile(tree.Path(name), "");
    }
    std::vector<std::string> order;
    DirectoryReader listing(tree.Path());
    for (FileInfo entry; listing.Next(entry);) {
        if (entry.name[0] != '.') {
            order.push_back(tree.Path(entry.name));
        }
    }
    ASSERT_EQ(order.size(), 3u);
    const std::string content(2 * ContentSieve::kPieceSize - 1000, 'g');  // two pieces
    std::string late = content;
    late.back() = 'h';  // parts in the second piece
    WriteFile(order[0], content);
    WriteFile(order[1], content);
    WriteFile(order[2], late);
    WorkerHarness harness;
    // One file at a time: a first look at each of the twins, their compare of
    // two pieces (reads 3 to 6), the look at the last file (7), its compare
    // (8 to 11), then its key.
    harness.Worker().m_afterListingForTesting = [](const std::string&) {};
    g_toRemove = order[2];
    g_removeAtRead = 11;
    g_reads = 0;
    testing::SetFileReadHook(RemoveTheFileAtItsRead);
    SearchRequest request{{tree.Path()}};
    request.reportUnreadable = true;
    ASSERT_TRUE(harness.Search(request));
    testing::SetFileReadHook(nullptr);
    std::vector<std::vector<std::string>> groups = harness.Groups();
    ASSERT_EQ(groups.size(), 1u);
    std::sort(groups[0].begin(), groups[0].end());
    std::vector<std::string> twins = {order[0], order[1]};
    std::sort(twins.begin(), twins.end());
    EXPECT_EQ(groups[0], twins);
    ASSERT_EQ(harness.Worker().m_unreadable.size(), 1u);
    EXPECT_EQ(harness.Worker().m_unreadable[0].path, order[2]);
    EXPECT_EQ(harness.Worker().m_unreadable[0].error, ENOENT);
}

// A read that fails part way through a file (a bad sector, a network file
// system gone) leaves the file out and names it; nothing is filed under a
// digest of the part read before the failure.
TEST(ContentSieve, AReadFailingPartWayFilesNothingAndNamesTheFiles) {
    TempFolder tree;
    const std::string large(3 * 524800 + 7, 'L');  // past the fault
    const std::string small(3000, 's');            // read whole before it
    WriteFile(tree.Path("a/large"), large);
    WriteFile(tree.Path("b/large"), large);
    WriteFile(tree.Path("a/small"), small);
    WriteFile(tree.Path("b/small"), small);
    for (const bool twoThreads : {false, true}) {
        SCOPED_TRACE(twoThreads ? "reading ahead" : "one file at a time");
        WorkerHarness harness;
        if (!twoThreads) {
            harness.Worker().m_afterListingForTesting = [](const std::string&) {};
        }
        SearchRequest request{{tree.Path("a"), tree.Path("b")}};
        request.reportUnreadable = true;
        testing::SetReadFault(524800 + 100, EIO);
        ASSERT_TRUE(harness.Search(request));
        testing::SetReadFault(-1);
        EXPECT_EQ(
            harness.Groups(),
            (std::vector<std::vector<std::string>>{{tree.Path("a/small"), tree.Path("b/small")}}));
        std::vector<std::string> named;
        for (const UnreadableFile& file : harness.Worker().m_unreadable) {
            named.push_back(file.path);
            EXPECT_EQ(file.error, EIO);
        }
        EXPECT_FALSE(named.empty());
        for (const std::string& path : named) {
            EXPECT_TRUE(path == tree.Path("a/large") || path == tree.Path("b/large")) << path;
        }
    }
}

// Files of one size that begin with the same pieces and part later: each is
// hashed on from where it parts from a content hashed before, and every key
// is still the SHA-1 of the whole file, whichever comes first.
TEST(ContentSieve, FilesThatPartLateGetTheKeysOfAWholeRead) {
    constexpr std::size_t kPiece = ContentSieve::kPieceSize;
    std::mt19937 random(5);
    const std::string base = RandomBytes(random, 3 * kPiece + 777);
    const auto partingAt = [&](std::size_t at) {
        std::string content = base;
        content[at] = static_cast<char>(content[at] ^ 0x40);
        return content;
    };
    // One content twice, and contents that part from it at, within and past
    // its first pieces, one of which twice too.
    const std::vector<std::string> contents = {base,
                                               base,
                                               partingAt(kPiece + 5),
                                               partingAt(2 * kPiece),
                                               partingAt(9),
                                               partingAt(kPiece + 5),
                                               partingAt(3 * kPiece + 776)};
    TempFolder scratch;
    for (unsigned order = 0; order < 4; ++order) {
        const std::string root = scratch.Path("tree" + std::to_string(order));
        std::vector<std::size_t> which(contents.size());
        for (std::size_t i = 0; i < which.size(); ++i) {
            which[i] = i;
        }
        std::shuffle(which.begin(), which.end(), random);
        for (std::size_t i = 0; i < which.size(); ++i) {
            WriteFile(root + "/f" + std::to_string(i), contents[which[i]]);
        }
        const Outcome everyFile = Search(root, true);
        ASSERT_EQ(everyFile.groups.size(), 2u);
        EXPECT_EQ(Search(root, false), everyFile) << "order " << order;
        mollwick::ContentSieve::FailHelperStartForTesting(true);
        EXPECT_EQ(Search(root, false, [](const std::string&) {}), everyFile)
            << "order " << order << ", one file at a time";
        mollwick::ContentSieve::FailHelperStartForTesting(false);
    }
}

TEST(ContentSieve, ReadsOnlyWhatItMust) {
    struct Case {
        const char* what;
        std::vector<std::string> contents;
        std::uint64_t opens;
    };
    const std::string big(100000, 'b');
    std::string bigTwin = big;
    bigTwin.back() = 'c';
    std::string otherStart = big;
    otherStart.front() = 'a';
    std::string third = big;
    third[50000] = 'm';
    const Case cases[] = {
        {"sizes all differ: nothing is opened", {"a", "bb", "ccc", big}, 0},
        {"small files of one size: each read once", {"aa", "bb", "cc"}, 3},
        {"first blocks differ: one look each", {big, otherStart}, 2},
        {"equal: a look each, then a compare that gives their content's key", {big, big}, 2 + 2},
        {"same first block only: a compare finds them different and gives a key for each",
         {big, bigTwin},
         2 + 2},
        {"a third content: compared with both, then hashed on its own",
         {big, bigTwin, third},
         3 + 2 + 2 * 2 + 1},
    };
    for (const Case& c : cases) {
        TempFolder tree;
        for (std::size_t i = 0; i < c.contents.size(); ++i) {
            tree.Write("f" + std::to_string(i), c.contents[i]);
        }
        const std::uint64_t before = testing::FileReaderOpenCount();
        Search(tree.Path(), false);
        EXPECT_EQ(testing::FileReaderOpenCount() - before, c.opens) << c.what;
    }
}

TEST(ContentSieve, AnotherNameOfAFileAlreadyReadIsNotReadAgain) {
    TempFolder tree;
    const std::string content(50000, 'h');
    tree.Write("first/a", content);
    tree.Write("first/b", content);
    std::filesystem::create_directories(tree.Path("second"));
    ASSERT_EQ(::link(tree.Path("first/a").c_str(), tree.Path("second/c").c_str()), 0);
    WorkerHarness harness;
    // One file at a time, so that a is filed before c is met.
    harness.Worker().m_afterListingForTesting = [](const std::string&) {};
    const std::uint64_t before = testing::FileReaderOpenCount();
    ASSERT_TRUE(harness.Search({{tree.Path("first"), tree.Path("second")}}));
    ASSERT_EQ(harness.Groups().size(), 1u);
    EXPECT_EQ(harness.Groups()[0].size(), 3u);
    // A first look at a and b, a compare that gives the key; c is a and
    // needs nothing.
    EXPECT_EQ(testing::FileReaderOpenCount() - before, 2u + 2u);
}

TEST(ContentSieve, ManyContentsOfOneSizeCostAFewReadsEach) {
    TempFolder tree;
    const int files = 30;
    for (int i = 0; i < files; ++i) {
        std::string content(20000, 's');
        content.back() = static_cast<char>('A' + i);  // alike but for the last byte
        tree.Write("f" + std::to_string(i), content);
    }
    const std::uint64_t before = testing::FileReaderOpenCount();
    EXPECT_TRUE(Search(tree.Path(), false).groups.empty());
    EXPECT_LE(testing::FileReaderOpenCount() - before, 4u * files);
}

TEST(ContentSieve, ASecondSearchReadsFilesAfresh) {
    TempFolder tree;
    const std::string content(8000, 'e');
    tree.Write("a", content);
    tree.Write("b", content);
    WorkerHarness harness;
    ASSERT_TRUE(harness.Search({{tree.Path()}}));
    ASSERT_EQ(harness.Groups().size(), 1u);
    // Edited in place: same inode, same length, another last byte.
    std::string edited = content;
    edited.back() = 'f';
    WriteFile(tree.Path("a"), edited);
    ASSERT_TRUE(harness.Search({{tree.Path()}}));
    EXPECT_TRUE(harness.Groups().empty());
}

TEST(ContentSieve, AStoppedSearchListsTheGroupsConfirmedSoFar) {
    TempFolder tree;
    const std::string twin(10000, 't');
    tree.Write("first/a1", twin);
    tree.Write("first/a2", twin);
    tree.Write("first/b", "b");
    tree.Write("first/c", "cc");
    WriteFile(tree.Path("first/big"), std::string(8 << 20, 'x'));  // alone, never read
    tree.Write("second/a3", twin);
    tree.Write("second/big", std::string(8 << 20, 'x'));

    WorkerHarness harness;
    CFinderThread& worker = harness.Worker();
    harness.Port().OnFirstProgress([&worker] { worker.m_bStop = true; });
    // One file at a time, so that nothing of the second folder is read ahead.
    worker.m_afterListingForTesting = [](const std::string&) {};
    const std::uint64_t before = testing::FileReaderOpenCount();
    ASSERT_TRUE(harness.Search({{tree.Path("first"), tree.Path("second")}}));
    const auto groups = harness.Groups();
    ASSERT_EQ(groups.size(), 1u);
    std::vector<std::string> sorted = groups[0];
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{tree.Path("first/a1"), tree.Path("first/a2")}));
    EXPECT_EQ(harness.Worker().m_nTotalFiles, 5);
    EXPECT_EQ(harness.Worker().m_nDuplicates, 1);
    // The twins only: a first look at each, a compare that gives the key.
    EXPECT_EQ(testing::FileReaderOpenCount() - before, 2u + 2u);
}

}  // namespace
}  // namespace mollwick::test
