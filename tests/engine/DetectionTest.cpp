/*
 * Tests that a search groups files by exact bytes or exact name, hands back keys in ascending
 * order, counts as duplicates every record beyond a group's first, keeps the low size word and
 * local time text in each record, and counts entries it cannot read without filing them. Each test
 * builds a temporary folder, runs one search through the worker harness, then checks the harness's
 * groups and results and the worker's counters. Tests that depend on the time zone set TZ through
 * a scoped object, so that the expected text can come from localtime_r in the same zone.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>

#include "platform/DirectoryReader.h"
#include "platform/LocalTime.h"
#include "support/WorkerHarness.h"

namespace mollwick::test {
namespace {

// The names of a folder's files in the order the file system lists them.
std::vector<std::string> ListingOrder(const std::string& folder) {
    // The order is the directory reader's, left unsorted, because a group lists its files in the
    // order the search met them.
    std::vector<std::string> names;
    DirectoryReader listing(folder);
    FileInfo entry;
    while (listing.Next(entry)) {
        if (!entry.isFolder) {
            names.push_back(entry.name);
        }
    }
    return names;
}

TEST(Detection, ByContentGroupsEqualBytesWithTheFirstFoundFirst) {
    TempFolder tree;
    tree.Write("one.txt", "same bytes");
    tree.Write("two.dat", "same bytes");
    tree.Write("three", "same bytes");
    tree.Write("other", "different");
    tree.Write("empty1", "");
    tree.Write("empty2", "");
    WorkerHarness harness;
    ASSERT_TRUE(harness.Search({{tree.Path()}}));

    std::vector<std::string> same;
    // Builds the expected group in listing order, so the check also proves that the first file
    // found comes first.
    for (const std::string& name : ListingOrder(tree.Path())) {
        if (name == "one.txt" || name == "two.dat" || name == "three") {
            same.push_back(tree.Path() + "/" + name);
        }
    }
    const auto groups = harness.Groups();
    // Two groups: the three "same bytes" files and the two empty ones; "other" has no twin and
    // forms none.
    ASSERT_EQ(groups.size(), 2u);
    // The empty message's digest DA39... sorts before "same bytes"'s.
    const bool emptyFirst =
        harness.Results().begin()->first.Text() == "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709";
    EXPECT_EQ(groups[emptyFirst ? 1 : 0], same);
    EXPECT_EQ(groups[emptyFirst ? 0 : 1].size(), 2u);
    // Three duplicates: two beyond the first of the three-file group, and one beyond the first
    // empty file.
    EXPECT_EQ(harness.Worker().m_nDuplicates, 3);
    EXPECT_EQ(harness.Port().Progress().back().nDuplicates, 3);
}

TEST(Detection, DuplicatesCountEqualsTheRecordsInAllOthers) {
    TempFolder tree;
    for (int i = 0; i < 40; ++i) {
        // Sizes i % 7 give seven contents; residues 0 to 4 occur six times each and 5 and 6 five
        // times, so 40 - 7 = 33 records fall in the others lists.
        tree.Write("f" + std::to_string(i), std::string(static_cast<std::size_t>(i % 7), 'x'));
    }
    WorkerHarness harness;
    ASSERT_TRUE(harness.Search({{tree.Path()}}));
    std::size_t others = 0;
    // Starts empty, so the first key compares above it; every later key must be strictly greater
    // than the one before.
    std::string previous;
    for (const auto& [key, group] : harness.Results()) {
        others += group->others.size();
        EXPECT_EQ(key.Text().size(), 40u);
        EXPECT_LT(previous, key.Text());
        previous = key.Text();
    }
    EXPECT_EQ(harness.Results().size(), 7u);
    EXPECT_EQ(static_cast<std::size_t>(harness.Worker().m_nDuplicates), others);
    EXPECT_EQ(others, 33u);
}

TEST(Detection, ByNameComparesTheExactName) {
    TempFolder tree;
    tree.Write("a/Report.doc", "1");
    tree.Write("b/Report.doc", "2");
    tree.Write("a/report.doc", "3");
    tree.Write("a/\xCE\xB1\xCE\xB2.txt", "4");  // Greek letters, above U+00FF
    tree.Write("b/\xCE\xB1\xCE\xB2.txt", "5");
    tree.Write("a/caf\xC3\xA9", "6");
    tree.Write("b/caf\xC3\xA9", "7");
    tree.Write("a/bad\xFF", "8");
    tree.Write("b/bad\xFF", "9");
    WorkerHarness harness;
    // Names are compared byte for byte: Report.doc and report.doc differ in case and stay apart,
    // and the invalid byte \xFF still matches itself.
    ASSERT_TRUE(harness.Search({{tree.Path("a"), tree.Path("b")}, "*", COMPARE_BY_NAME}));
    std::vector<std::vector<std::string>> names;
    for (const auto& group : harness.Groups()) {
        std::vector<std::string> paths;
        for (const std::string& path : group) {
            paths.push_back(path.substr(tree.Path().size() + 1));
        }
        names.push_back(paths);
    }
    std::sort(names.begin(), names.end());
    const std::vector<std::vector<std::string>> expected = {
        {"a/Report.doc", "b/Report.doc"},
        {"a/bad\xFF", "b/bad\xFF"},
        {"a/caf\xC3\xA9", "b/caf\xC3\xA9"},
        {"a/\xCE\xB1\xCE\xB2.txt", "b/\xCE\xB1\xCE\xB2.txt"},
    };
    EXPECT_EQ(names, expected);
    // Five results: the four pairs plus the lone a/report.doc, which adds no duplicate.
    EXPECT_EQ(harness.Results().size(), 5u);
    EXPECT_EQ(harness.Worker().m_nDuplicates, 4);
}

// Sets the time zone for the life of the object, then puts back the one before.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        const char* saved = std::getenv("TZ");
        // The optional tells an unset TZ from one set to an empty value, so the destructor can
        // restore either.
        m_saved = saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (m_saved) {
            ::setenv("TZ", m_saved->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_saved;
};

TEST(Detection, RecordKeepsTheLowSizeWordAndTheLocalTime) {
    TempFolder tree;
    const std::string big = tree.Path("big.bin");
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // 5 << 30 is 0x140000000; its low 32 bits are 0x40000000, the 1 << 30 the record is
        // expected to hold.
        ASSERT_EQ(::ftruncate(fd, 5LL << 30), 0);  // sparse: nothing is written
        ::close(fd);
    }
    // 2021-12-31 23:30:00 UTC
    const timespec times[2] = {{1640993400, 0}, {1640993400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, big.c_str(), times, 0), 0);

    WorkerHarness harness;
    {
        const ScopedTimeZone zone("XYZ-2");  // two hours ahead of UTC
        // The search runs inside the zone's scope, where the record's time text is made: 23:30 UTC
        // plus two hours gives 01:30 on the next day.
        ASSERT_TRUE(harness.Search({{tree.Path()}, "*", COMPARE_BY_NAME}));
    }
    ASSERT_EQ(harness.Results().size(), 1u);
    const CFileRecord& record = *harness.Results().begin()->second->pFirst;
    EXPECT_EQ(record.nSize, 1u << 30);
    EXPECT_EQ(record.strModified, "2022/01/01 01:30:00");
    EXPECT_EQ(record.strName, "big.bin");
    EXPECT_EQ(record.strFolder, tree.Path() + "/");
    EXPECT_FALSE(record.bSelected);
}

// The time text against the format it stands for, over a wide range of
// instants and a zone with a half-hour offset.
TEST(Detection, TimeTextIsTheLocalTimeInTheFixedFormat) {
    const ScopedTimeZone zone("XYZ-5:30");
    // Subtracting 19800 seconds, the zone's 5:30 offset, puts those instants on whole local times;
    // the expectations below show -1 at 05:29:59 and a five-digit year.
    std::vector<std::time_t> instants = {0, 1640993400 - 19800, -1, 253402300800 - 19800,
                                         -62040000000};
    std::mt19937_64 random(3);
    for (int i = 0; i < 2000; ++i) {
        // Random instants from -1e11 to 3e11 seconds, before and after the epoch.
        instants.push_back(static_cast<std::time_t>(random() % 400000000000ull) - 100000000000);
    }
    std::vector<std::string> texts;
    std::vector<std::string> expected;
    for (const std::time_t instant : instants) {
        // The 999999999 nanoseconds are dropped, not rounded: -1 still prints as 05:29:59.
        texts.push_back(FormatLocalTime(timespec{instant, 999999999}));
        std::tm local{};
        ::localtime_r(&instant, &local);
        char text[64];
        // %02d pads years below 10, which is why one expected text begins with "04/".
        std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        expected.push_back(text);
    }
    EXPECT_EQ(texts[0], "1970/01/01 05:30:00");
    EXPECT_EQ(texts[1], "2021/12/31 23:30:00");
    EXPECT_EQ(texts[2], "1970/01/01 05:29:59");
    EXPECT_EQ(texts[3], "10000/01/01 00:00:00");
    EXPECT_EQ(texts[4].substr(0, 3), "04/");
    EXPECT_EQ(texts, expected);
}

TEST(Detection, AFileThatCannotBeReadIsCountedButNotFiled) {
    TempFolder tree;
    tree.Write("a", "x");
    tree.Write("b", "x");
    ASSERT_EQ(::mkfifo(tree.Path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(tree.Path("a").c_str(), tree.Path("link").c_str()), 0);
    ASSERT_EQ(::symlink(tree.Path("gone").c_str(), tree.Path("dangling").c_str()), 0);
    for (std::int32_t mode : {COMPARE_BY_CONTENT, COMPARE_BY_NAME}) {
        WorkerHarness harness;
        ASSERT_TRUE(harness.Search({{tree.Path()}, "*", mode}));
        // Five entries are counted: a, b, the fifo and both symbolic links.
        EXPECT_EQ(harness.Port().Progress().back().nTotalFiles, 5);
        EXPECT_EQ(harness.Worker().m_nDuplicates, mode == COMPARE_BY_CONTENT ? 1 : 0);
        std::size_t records = 0;
        for (const auto& [key, group] : harness.Results()) {
            records += 1 + group->others.size();
        }
        // Only a and b become records; by content they form one pair, by name nothing matches,
        // since the link to a has a name of its own.
        EXPECT_EQ(records, 2u);
    }
}

}  // namespace
}  // namespace mollwick::test
