/*
 * Tests for DigestCache, a store kept in an SQLite file that maps a file's identity (device,
 * inode, size and two nanosecond timestamps) to its first-block digest and, optionally, its
 * whole-file digest. Most tests open a cache on a path in a fresh TempFolder, store entries, close
 * it, then check lookups through a new instance on the same path, so every hit came through the
 * file. Execute stands in for another program working on the same file: it seeds a foreign table
 * or backdates entries between sessions. The tests call Open first, then Store, Lookup or Flush,
 * then Close, and read Notice for the reason whenever the cache turns itself off.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ctime>
#include <thread>

#include "engine/DigestCache.h"
#include "support/TempFolder.h"

namespace mollwick::test {
namespace {

// Fills every byte of firstBlock with first and every byte of whole with whole, so two calls with
// the same arguments compare equal. With hasWhole false the whole bytes are still filled, but the
// entry claims only a first-block digest.
DigestCache::Digests Digests(std::uint8_t first, std::uint8_t whole, bool hasWhole = true) {
    DigestCache::Digests digests;
    digests.firstBlock.bytes.fill(first);
    digests.hasWhole = hasWhole;
    digests.whole.bytes.fill(whole);
    return digests;
}

// Runs one statement on the cache file as another program would.
void Execute(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    // An ASSERT in a void helper returns from Execute only: the failure is recorded, but the
    // calling test goes on.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // sqlite3_exec runs each statement of the string in turn, which lets one call carry the
    // several UPDATEs of the pruning test. The error text is streamed only when the check fails.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

TEST(DigestCache, AnswersOnlyForTheStateItWasGiven) {
    TempFolder folder;
    const std::string path = folder / "digests.sqlite";
    // Both timestamps exceed 2^53, so a double could not hold them exactly; the miss cases below
    // that move them by one nanosecond check that the key keeps every digit.
    const FileIdentity state{2049, 1234567, 9000, 1600000000123456789, 1700000000987654321};
    {
        DigestCache cache;
        // Notice is streamed on failure so that a refused open shows its reason.
        ASSERT_TRUE(cache.Open(path, false)) << cache.Notice();
        cache.Store(state, Digests(1, 2));
        // Device and inode numbers beyond the signed range keep their bits.
        cache.Store({~dev_t{0}, ~ino_t{0}, 1, 2, 3}, Digests(3, 0, false));
        cache.Close();
        // A close that wrote everything leaves Notice empty.
        EXPECT_EQ(cache.Notice(), "");
    }
    // A second instance on the same path, so what it finds was read back from the file.
    DigestCache cache;
    ASSERT_TRUE(cache.Open(path, false));
    DigestCache::Digests found;
    ASSERT_TRUE(cache.Lookup(state, found));
    EXPECT_EQ(found.firstBlock, Digests(1, 2).firstBlock);
    EXPECT_TRUE(found.hasWhole);
    EXPECT_EQ(found.whole, Digests(1, 2).whole);
    // ~dev_t{0} and ~ino_t{0} are all one bits, so this hit shows both numbers came back with
    // their top bit intact, and hasWhole false came back as stored.
    ASSERT_TRUE(cache.Lookup({~dev_t{0}, ~ino_t{0}, 1, 2, 3}, found));
    EXPECT_FALSE(found.hasWhole);

    // Any other state of the file, or another file, is a miss.
    const auto changed = [&](auto change) {
        // Copies state and applies one change, so each entry below differs from the stored key in
        // exactly one field.
        FileIdentity other = state;
        change(other);
        return other;
    };
    // The last entry moves changedNs back one second, so a lookup must match exactly; an older
    // timestamp is a miss just like a newer one.
    const FileIdentity others[] = {
        changed([](auto& s) { ++s.device; }),
        changed([](auto& s) { ++s.inode; }),
        changed([](auto& s) { ++s.size; }),
        changed([](auto& s) { ++s.modifiedNs; }),
        changed([](auto& s) { ++s.changedNs; }),
        changed([](auto& s) { s.changedNs -= 1000000000; }),
    };
    for (const FileIdentity& other : others) {
        EXPECT_FALSE(cache.Lookup(other, found));
    }
}

// Open refuses a file that already holds a table of its own, returns false and names the path in
// Notice.
TEST(DigestCache, AFileOfAnotherProgramIsLeftAlone) {
    TempFolder folder;
    const std::string path = folder / "theirs.sqlite";
    Execute(path, "CREATE TABLE notes(text); INSERT INTO notes VALUES('keep me');");
    DigestCache cache;
    EXPECT_FALSE(cache.Open(path, false));
    EXPECT_EQ(cache.Notice(),
              "the digest cache is off: " + path + ": not a digest cache of this program");
    // Everything is a quiet no-op from then on.
    DigestCache::Digests found;
    // Once Open has failed, Lookup misses, and Store and Close leave the file untouched.
    EXPECT_FALSE(cache.Lookup({1, 2, 3, 4, 5}, found));
    cache.Store({1, 2, 3, 4, 5}, Digests(1, 1));
    cache.Close();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* tables = nullptr;
    // group_concat joins the name of every table and index, so a result of notes alone shows the
    // cache added nothing to the file.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT group_concat(name) FROM sqlite_master", -1, &tables,
                                 nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(tables), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(tables, 0)), "notes");
    sqlite3_finalize(tables);
    sqlite3_close(db);
}

TEST(DigestCache, WhatNoSearchSawForNinetyDaysGoes) {
    TempFolder folder;
    const std::string path = folder / "digests.sqlite";
    // Days since the Unix epoch, the unit the test writes into seen and into meta's pruned row.
    const std::int64_t today = std::time(nullptr) / 86400;
    {
        DigestCache cache;
        ASSERT_TRUE(cache.Open(path, false));
        for (ino_t inode = 1; inode <= 3; ++inode) {
            cache.Store({1, inode, 10, 20, 30}, Digests(1, 1));
        }
        cache.Close();
    }
    // Inode 1 last seen 91 days ago, 2 seen 91 days ago but looked up now, 3
    // seen 89 days ago; the last pruning was yesterday.
    Execute(path, "UPDATE digests SET seen = " + std::to_string(today - 91) +
                      " WHERE inode <= 2; UPDATE digests SET seen = " + std::to_string(today - 89) +
                      " WHERE inode = 3;" + "UPDATE meta SET value = " + std::to_string(today - 1) +
                      " WHERE name = 'pruned';");
    {
        DigestCache cache;
        ASSERT_TRUE(cache.Open(path, false));
        DigestCache::Digests found;
        // Inode 2 still hits although its seen value is 91 days old, so nothing has removed it by
        // this point. The final session shows that this hit kept it.
        EXPECT_TRUE(cache.Lookup({1, 2, 10, 20, 30}, found));
        cache.Close();
        EXPECT_EQ(cache.Notice(), "");
    }
    DigestCache cache;
    ASSERT_TRUE(cache.Open(path, false));
    DigestCache::Digests found;
    // Unseen for 91 days: removed. Inode 3, unseen for 89 days, stays, so the cut lies between the
    // two.
    EXPECT_FALSE(cache.Lookup({1, 1, 10, 20, 30}, found));
    EXPECT_TRUE(cache.Lookup({1, 2, 10, 20, 30}, found));
    EXPECT_TRUE(cache.Lookup({1, 3, 10, 20, 30}, found));
}

// Two searches at once, each with its own connection, both writing.
TEST(DigestCache, TwoWritersAtOnceBothLand) {
    TempFolder folder;
    const std::string path = folder / "digests.sqlite";
    {
        // Opened and dropped at once, so both threads start on a cache file that already exists.
        DigestCache first;
        ASSERT_TRUE(first.Open(path, false));
    }
    // Each writer stores 5000 entries under its own device number and flushes every 500, so writes
    // reach the file many times while the other connection is also writing. It records Notice
    // whether the open fails or the close ends.
    const auto write = [&path](dev_t device, std::string& notice) {
        DigestCache cache;
        if (!cache.Open(path, false)) {
            notice = cache.Notice();
            return;
        }
        for (ino_t inode = 1; inode <= 5000; ++inode) {
            cache.Store({device, inode, inode, 1, 2}, Digests(3, 4));
            if (inode % 500 == 0) {
                cache.Flush();
            }
        }
        cache.Close();
        notice = cache.Notice();
    };
    // Starts as "unset", so a thread that never assigns it fails the check.
    std::string notice1 = "unset";
    std::string notice2 = "unset";
    // std::thread copies its arguments, so std::ref is what lets each thread write back into
    // notice1 or notice2.
    std::thread one(write, dev_t{1}, std::ref(notice1));
    std::thread two(write, dev_t{2}, std::ref(notice2));
    one.join();
    two.join();
    EXPECT_EQ(notice1, "");
    EXPECT_EQ(notice2, "");
    DigestCache cache;
    ASSERT_TRUE(cache.Open(path, false));
    DigestCache::Digests found;
    // The first, middle and last inode of each device must be found, keyed with size equal to
    // inode as it was stored.
    for (dev_t device : {dev_t{1}, dev_t{2}}) {
        for (ino_t inode : {ino_t{1}, ino_t{2500}, ino_t{5000}}) {
            EXPECT_TRUE(cache.Lookup({device, inode, inode, 1, 2}, found)) << device << inode;
        }
    }
}

}  // namespace
}  // namespace mollwick::test
