/*
 * Remembers file digests between searches in an SQLite table keyed by device and inode, and checks
 * each file's size and times on every lookup so that only an unchanged state is found. Open
 * creates the database or checks it, refusing any file whose application id, schema version or
 * tables show it is not this program's cache, and then prepares the three statements used later.
 * Lookups share one deferred read transaction. Store and the seen marks only queue in memory until
 * Flush writes them all in one immediate write transaction. Close flushes, removes stale rows at
 * most once a day and closes. Every failure goes through Fail, which closes the connection and
 * drops the queues so that later calls return early; one mutex guards all of this state.
 */
#include "engine/DigestCache.h"

#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mollwick {

namespace {

// "MWDC": marks a database as this program's digest cache, so that a file of
// another program given as the cache is recognised and left alone.
constexpr std::int64_t kApplicationId = 0x4D574443;
constexpr std::int64_t kSchemaVersion = 1;
// Another search writing its digests holds the lock for a few milliseconds.
constexpr int kBusyTimeoutMs = 2000;

// The table is clustered on (device, inode), so an inode has one row at most and a new state
// replaces the old one; whole is NULL until known, seen is a day number, and meta holds the day of
// the last prune.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS digests("
    " device INTEGER NOT NULL, inode INTEGER NOT NULL,"
    " size INTEGER NOT NULL, modified INTEGER NOT NULL, changed INTEGER NOT NULL,"
    " first BLOB NOT NULL, whole BLOB, seen INTEGER NOT NULL,"
    " PRIMARY KEY(device, inode)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value INTEGER NOT NULL);";

// SQLite keeps signed 64-bit integers; device and inode numbers are unsigned
// and go in as the same bits.
sqlite3_int64 AsInteger(std::uint64_t value) {
    // The same bits both ways: an inode of 2^63 is stored as -2^63, and Lookup compares against
    // the same conversion, so it still matches.
    return static_cast<sqlite3_int64>(value);
}

// Makes the parents first, then the folder itself; on false, errno holds the reason that Open
// reports.
bool MakeFolders(const std::string& folder) {
    // An empty folder is the root: Open passes "" for a path such as "/digests.sqlite".
    if (folder.empty()) {
        return true;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        // Something that exists but is not a folder fails with ENOTDIR, so strerror gives a
        // fitting reason.
        return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
    }
    // For "/a/b/c" the recursion tries "/a/b" and then "/a", and it stops at the first folder that
    // already exists.
    const std::size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) {
        return false;
    }
    // EEXIST counts as success, since another process may make the folder between the stat and the
    // mkdir.
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Only a blob of exactly the digest's size is taken; NULL or any other length gives false and
// leaves digest untouched.
bool ReadDigest(sqlite3_stmt* statement, int column, Digest& digest) {
    if (sqlite3_column_type(statement, column) != SQLITE_BLOB ||
        sqlite3_column_bytes(statement, column) != static_cast<int>(digest.bytes.size())) {
        return false;
    }
    std::memcpy(digest.bytes.data(), sqlite3_column_blob(statement, column), digest.bytes.size());
    return true;
}

}  // namespace

std::string DigestCache::DefaultPath() {
    std::string base;
    // Each source counts only when it is an absolute path; the password entry is the last resort.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        base = std::string(home) + "/.cache";
    } else {
        passwd entry{};
        passwd* found = nullptr;
        char buffer[4096];
        if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
            base = std::string(found->pw_dir) + "/.cache";
        }
    }
    // An empty result makes Open fail with its "no home folder" reason.
    return base.empty() ? std::string() : base + "/mollwick/digests.sqlite";
}

// Closes without flushing: stores still queued at this point are never written.
DigestCache::~DigestCache() {
    std::lock_guard lock(m_mutex);
    CloseDatabase();
}

bool DigestCache::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_db != nullptr;
}

std::string DigestCache::Notice() const {
    std::lock_guard lock(m_mutex);
    return m_notice;
}

// Only the first reason is kept; clearing the queues makes Waiting return 0, and the null m_db
// makes every later call a no-op.
void DigestCache::Fail(const std::string& reason) {
    if (m_notice.empty()) {
        m_notice = "the digest cache is off: " + m_path + ": " + reason;
    }
    CloseDatabase();
    m_rows.clear();
    m_seen.clear();
}

void DigestCache::FailWithDatabaseError() {
    // A null handle after sqlite3_open_v2 means SQLite could not allocate one.
    Fail(m_db != nullptr ? sqlite3_errmsg(m_db) : "out of memory");
}

void DigestCache::CloseDatabase() {
    // Closing ends any open transaction, so the shared read must start again after a reopen.
    m_reading = false;
    for (sqlite3_stmt** statement : {&m_lookup, &m_store, &m_touch}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    if (m_db != nullptr) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool DigestCache::Execute(const char* sql) {
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool DigestCache::Open(const std::string& path, bool makeFolder) {
    std::lock_guard lock(m_mutex);
    // Reopening drops the previous connection and its queued stores unwritten.
    CloseDatabase();
    m_path = path;
    m_notice.clear();
    m_rows.clear();
    m_seen.clear();
    // Whole days since the epoch, e.g. 1,700,000,000 s / 86400 = 19675; a search that runs past
    // midnight still stamps its rows with this day.
    m_today = static_cast<std::int64_t>(std::time(nullptr) / 86400);
    if (path.empty()) {
        Fail("there is no home folder to keep it in");
        return false;
    }
    const std::size_t slash = path.rfind('/');
    // Without makeFolder, a missing folder makes the open below fail with ENOENT.
    if (makeFolder && slash != std::string::npos && !MakeFolders(path.substr(0, slash))) {
        Fail(std::strerror(errno));
        return false;
    }
    // Only its owner may read what the cache tells about the files; a file
    // there already keeps its own permissions.
    if (!UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600))) {
        Fail(std::strerror(errno));
        return false;
    }
    // Without SQLITE_OPEN_CREATE, SQLite never makes the file itself, so it always gets the 0600
    // file created just above; NOMUTEX suits a connection already serialized by m_mutex.
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        FailWithDatabaseError();
        return false;
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);

    // Ours, new, or something else that is not ours to change.
    std::int64_t applicationId = 0;
    std::int64_t version = 0;
    std::int64_t tables = 0;
    // False when the statement fails to prepare or returns no row; value is then left as it was.
    const auto query = [this](const char* sql, std::int64_t& value) {
        sqlite3_stmt* statement = nullptr;
        bool read = sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) == SQLITE_OK &&
                    sqlite3_step(statement) == SQLITE_ROW;
        if (read) {
            value = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
        return read;
    };
    if (!query("PRAGMA application_id", applicationId) || !query("PRAGMA user_version", version) ||
        !query("SELECT count(*) FROM sqlite_master", tables)) {
        FailWithDatabaseError();
        return false;
    }
    // Three cases: ours goes on; all zeros with no tables is a new file to set up; anything else
    // is refused, e.g. a plain database with ids 0 and one table.
    const bool ours = applicationId == kApplicationId && version == kSchemaVersion;
    if (!ours && !(applicationId == 0 && version == 0 && tables == 0)) {
        Fail(applicationId == kApplicationId ? "made by another version of this program"
                                             : "not a digest cache of this program");
        return false;
    }
    // Readers and a writer at once: two searches may run side by side.
    if (!Execute("PRAGMA journal_mode=WAL") || !Execute("PRAGMA synchronous=NORMAL")) {
        FailWithDatabaseError();
        return false;
    }
    if (!ours) {
        // BEGIN IMMEDIATE takes the write lock, so two processes setting up one new file run one
        // after the other, and IF NOT EXISTS and OR IGNORE make the second run harmless; 'pruned'
        // starts at today, so the first prune waits for a later day.
        const std::string init = std::string("BEGIN IMMEDIATE;") + kSchema +
                                 "PRAGMA application_id=" + std::to_string(kApplicationId) +
                                 ";PRAGMA user_version=" + std::to_string(kSchemaVersion) +
                                 ";INSERT OR IGNORE INTO meta VALUES('pruned', " +
                                 std::to_string(m_today) + ");COMMIT;";
        if (!Execute(init.c_str())) {
            const std::string reason = sqlite3_errmsg(m_db);
            // Undoes whatever part of the batch ran; when no transaction is open it just fails,
            // and that result is ignored.
            Execute("ROLLBACK");
            Fail(reason);
            return false;
        }
    }
    // Runs only now, since the statements need the digests table to exist.
    if (!Prepare()) {
        FailWithDatabaseError();
        return false;
    }
    return true;
}

// All three or none; statements prepared before a failure are finalized by CloseDatabase when Fail
// runs.
bool DigestCache::Prepare() {
    return sqlite3_prepare_v3(m_db,
                              "SELECT size, modified, changed, first, whole, seen FROM digests"
                              " WHERE device = ?1 AND inode = ?2",
                              -1, SQLITE_PREPARE_PERSISTENT, &m_lookup, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v3(m_db,
                              "INSERT OR REPLACE INTO digests"
                              "(device, inode, size, modified, changed, first, whole, seen)"
                              " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                              -1, SQLITE_PREPARE_PERSISTENT, &m_store, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v3(m_db,
                              "UPDATE digests SET seen = ?3"
                              " WHERE device = ?1 AND inode = ?2 AND seen < ?3",
                              -1, SQLITE_PREPARE_PERSISTENT, &m_touch, nullptr) == SQLITE_OK;
}

bool DigestCache::Lookup(const FileIdentity& file, Digests& digests) {
    std::lock_guard lock(m_mutex);
    if (m_db == nullptr) {
        return false;
    }
    // Lookups share one read transaction until the next write: each on its
    // own would take and release the file's locks.
    if (!m_reading) {
        // A plain BEGIN is deferred: the read lock is taken at the first step and held until
        // EndReading commits.
        if (!Execute("BEGIN")) {
            FailWithDatabaseError();
            return false;
        }
        m_reading = true;
    }
    sqlite3_bind_int64(m_lookup, 1, AsInteger(file.device));
    sqlite3_bind_int64(m_lookup, 2, AsInteger(file.inode));
    // Each bind above replaces the value left by the previous lookup.
    const int step = sqlite3_step(m_lookup);
    bool found = false;
    if (step == SQLITE_ROW) {
        // The entry of this inode holds another state of it: a miss.
        found = sqlite3_column_int64(m_lookup, 0) == AsInteger(file.size) &&
                sqlite3_column_int64(m_lookup, 1) == file.modifiedNs &&
                sqlite3_column_int64(m_lookup, 2) == file.changedNs &&
                ReadDigest(m_lookup, 3, digests.firstBlock);
        if (found) {
            digests.hasWhole = ReadDigest(m_lookup, 4, digests.whole);
            // Queued so that Flush stamps the row with today; a row found twice in one day is
            // queued twice, but the touch's "seen < ?3" makes the second update change nothing.
            if (sqlite3_column_int64(m_lookup, 5) < m_today) {
                m_seen.push_back(Seen{file.device, file.inode});
            }
        }
    }
    // Resetting ends this step, so the statement is ready for the next lookup.
    sqlite3_reset(m_lookup);
    // An error such as SQLITE_BUSY after the wait turns the cache off rather than failing the
    // search.
    if (step != SQLITE_ROW && step != SQLITE_DONE) {
        FailWithDatabaseError();
        return false;
    }
    return found;
}

void DigestCache::Store(const FileIdentity& file, const Digests& digests) {
    std::lock_guard lock(m_mutex);
    if (m_db != nullptr) {
        // Only queued: no lookup waits on a database write until Flush.
        m_rows.push_back(Row{file, digests});
    }
}

std::size_t DigestCache::Waiting() const {
    std::lock_guard lock(m_mutex);
    return m_rows.size() + m_seen.size();
}

void DigestCache::Flush() {
    std::lock_guard lock(m_mutex);
    FlushLocked();
}

void DigestCache::EndReading() {
    // Must run before BEGIN IMMEDIATE, which SQLite refuses inside an open transaction.
    if (m_reading) {
        Execute("COMMIT");
        m_reading = false;
    }
}

bool DigestCache::FlushLocked() {
    if (m_db == nullptr) {
        return false;
    }
    EndReading();
    // With nothing queued, no write lock is taken.
    if (m_rows.empty() && m_seen.empty()) {
        return true;
    }
    // The write lock is taken at the start, waiting up to kBusyTimeoutMs, so the batch cannot fail
    // halfway for want of it.
    if (!Execute("BEGIN IMMEDIATE")) {
        FailWithDatabaseError();
        return false;
    }
    bool written = true;
    for (const Row& row : m_rows) {
        const FileIdentity& file = row.file;
        sqlite3_bind_int64(m_store, 1, AsInteger(file.device));
        sqlite3_bind_int64(m_store, 2, AsInteger(file.inode));
        sqlite3_bind_int64(m_store, 3, AsInteger(file.size));
        sqlite3_bind_int64(m_store, 4, file.modifiedNs);
        sqlite3_bind_int64(m_store, 5, file.changedNs);
        // SQLITE_STATIC is enough: the bytes live in m_rows, which is cleared only after the
        // commit.
        sqlite3_bind_blob(m_store, 6, row.digests.firstBlock.bytes.data(),
                          static_cast<int>(row.digests.firstBlock.bytes.size()), SQLITE_STATIC);
        if (row.digests.hasWhole) {
            sqlite3_bind_blob(m_store, 7, row.digests.whole.bytes.data(),
                              static_cast<int>(row.digests.whole.bytes.size()), SQLITE_STATIC);
        } else {
            sqlite3_bind_null(m_store, 7);
        }
        sqlite3_bind_int64(m_store, 8, m_today);
        // Stops at the first failed row; the rows written before it are undone with the
        // transaction.
        written = sqlite3_step(m_store) == SQLITE_DONE;
        sqlite3_reset(m_store);
        if (!written) {
            break;
        }
    }
    for (std::size_t i = 0; written && i < m_seen.size(); ++i) {
        sqlite3_bind_int64(m_touch, 1, AsInteger(m_seen[i].device));
        sqlite3_bind_int64(m_touch, 2, AsInteger(m_seen[i].inode));
        sqlite3_bind_int64(m_touch, 3, m_today);
        written = sqlite3_step(m_touch) == SQLITE_DONE;
        sqlite3_reset(m_touch);
    }
    // Any failure rolls back the whole batch, and Fail then drops the queues with it.
    if (!written || !Execute("COMMIT")) {
        const std::string reason = sqlite3_errmsg(m_db);
        Execute("ROLLBACK");
        Fail(reason);
        return false;
    }
    m_rows.clear();
    m_seen.clear();
    return true;
}

void DigestCache::Close() {
    std::lock_guard lock(m_mutex);
    // When the flush fails or the cache is already off, nothing is pruned.
    if (!FlushLocked()) {
        CloseDatabase();
        return;
    }
    // Once a day at most: what no search has seen for kKeepDays goes.
    sqlite3_stmt* statement = nullptr;
    // When meta has no readable 'pruned' row, the default of today skips the prune.
    std::int64_t pruned = m_today;
    if (sqlite3_prepare_v2(m_db, "SELECT value FROM meta WHERE name = 'pruned'", -1, &statement,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        pruned = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    if (pruned < m_today) {
        // With m_today 19675 and kKeepDays 90 this deletes rows with seen < 19585, i.e. rows last
        // seen 91 or more days ago.
        const std::string prune = "BEGIN IMMEDIATE;DELETE FROM digests WHERE seen < " +
                                  std::to_string(m_today - kKeepDays) +
                                  ";INSERT OR REPLACE INTO meta VALUES('pruned', " +
                                  std::to_string(m_today) + ");COMMIT;";
        // A failed prune turns the cache off, so Notice, read after Close, reports it.
        if (!Execute(prune.c_str())) {
            const std::string reason = sqlite3_errmsg(m_db);
            Execute("ROLLBACK");
            Fail(reason);
        }
    }
    CloseDatabase();
}

}  // namespace mollwick
