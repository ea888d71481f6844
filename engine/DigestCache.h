#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

#include <vector>
#include "digest/Digest.h"
#include "platform/FileIdentity.h"

struct sqlite3;
struct sqlite3_stmt;

namespace mollwick {

// Digests remembered between searches, in an SQLite database: for one state of
// one file (device, inode, size, modification and status change times, in
// nanoseconds), the SHA-1 of its first block and, once known, of its whole
// content. The status change time is set by the system on every change of
// content, size, mode or links and cannot be set back by any user, so a file
// changed since its digest was taken is never found under its old state.
//
// A cache that cannot be used (missing folder, no write access, locked past
// the wait, not a database, another program's database) is off for the rest of
// the search: every call then does nothing, and Notice says why, once. It is
// never a reason for a search to fail, and a file that is not a cache of ours
// is never written to.
//
// Lookup and Store may be called from any thread; Open, Flush and Close from
// one thread (the worker).
class DigestCache {
public:
    // One state of one file, as the walk's stat gave it.
    struct Digests {
        Digest firstBlock{};
        bool hasWhole = false;
        Digest whole{};
    };

    // Entries not seen by any search for this many days are removed.
    static constexpr int kKeepDays = 90;

    // $XDG_CACHE_HOME/mollwick/digests.sqlite, with ~/.cache when the variable
    // is unset or not an absolute path; empty when there is no home either.
    static std::string DefaultPath();

    DigestCache() = default;
    ~DigestCache();
    DigestCache(const DigestCache&) = delete;
    DigestCache& operator=(const DigestCache&) = delete;

    // Opens the cache at path, creating it (and, for the default path, its
    // folder) when missing. False when it cannot be used; Notice says why.
    bool Open(const std::string& path, bool makeFolder);
    bool IsOpen() const;
    // The digests remembered for exactly this state of the file.
    bool Lookup(const FileIdentity& file, Digests& digests);
    // Remembers the digests of a state; written at the next Flush.
    void Store(const FileIdentity& file, const Digests& digests);
    // How many stores wait for the next Flush.
    std::size_t Waiting() const;
    // Writes the stores waiting, and marks the entries found as seen today.
    void Flush();
    // Flushes, removes what was not seen for kKeepDays (once a day) and closes.
    void Close();
    // "the digest cache is off: PATH: REASON" once the cache went off, else empty.
    std::string Notice() const;

private:
    struct Row {
        FileIdentity file;
        Digests digests;
    };
    struct Seen {
        dev_t device;
        ino_t inode;
    };

    bool Prepare();
    bool Execute(const char* sql);
    // Turns the cache off with the database's or the system's reason (lock held).
    void Fail(const std::string& reason);
    void FailWithDatabaseError();
    void CloseDatabase();
    bool FlushLocked();
    void EndReading();

    mutable std::mutex m_mutex;
    std::string m_path;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_lookup = nullptr;
    sqlite3_stmt* m_store = nullptr;
    sqlite3_stmt* m_touch = nullptr;
    std::int64_t m_today = 0;  // days since 1970, fixed at Open
    bool m_reading = false;    // in the read transaction the lookups share
    std::vector<Row> m_rows;
    std::vector<Seen> m_seen;
    std::string m_notice;
};

}  // namespace mollwick
