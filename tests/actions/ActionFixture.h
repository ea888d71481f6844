#pragma once

// The fixture of the tests of actions on marked duplicates: the real worker
// thread, a recording port, and results built by hand over real files.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/FinderThread.h"
#include "engine/SearchRequest.h"
#include "platform/FileOperations.h"
#include "support/RecordingPort.h"
#include "support/ResultsBuilder.h"
#include "support/ScopedWorker.h"
#include "support/TempFolder.h"

namespace {

using mollwick::test::Exists;
using mollwick::test::ListNames;
using mollwick::test::ReadFile;
using mollwick::test::RecordingPort;
using mollwick::test::ScopedWorker;
using mollwick::test::TempFolder;
using mollwick::test::WriteFile;

// The record a search would have made of the file at path, marked or not.
inline std::unique_ptr<CFileRecord> RecordOf(const std::string& path, bool marked) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        ADD_FAILURE() << "no file " << path;
        return nullptr;
    }
    mollwick::FileInfo info;
    info.name = path.substr(path.rfind('/') + 1);
    info.isRegularFile = true;
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.modified = st.st_mtim;
    info.changed = st.st_ctim;
    info.device = st.st_dev;
    info.inode = st.st_ino;
    auto record = NewFileRecord(path, info);
    record->bSelected = marked;
    return record;
}

struct Member {
    std::string path;
    bool marked;
};

// Files a group in the results under key: the first member is pFirst.
inline void AddGroup(CResultMap& results, const mollwick::Digest& key,
                     std::initializer_list<Member> members) {
    std::vector<std::unique_ptr<CFileRecord>> records;
    for (const Member& member : members) {
        records.push_back(RecordOf(member.path, member.marked));
    }
    mollwick::test::AddRecords(results, key, std::move(records));
}

using mollwick::test::Key;

struct StatResult {
    mode_t mode = 0;
    timespec modified{};
};

inline StatResult StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return StatResult{st.st_mode, st.st_mtim};
}

inline void SetModified(const std::string& path, timespec when) {
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// What a WM_FINDER_DONE carries: the operation and the count handled.
using Done = std::pair<std::uintptr_t, std::intptr_t>;

class FileActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_worker->m_pMainDlg = &m_port;
        m_worker->m_pResults = &m_results;
        m_src = m_tmp / "src";
        m_dest = m_tmp / "dest";
        std::filesystem::create_directories(m_src);
        std::filesystem::create_directories(m_dest);
    }
    void TearDown() override {
        mollwick::testing::SetCopyFault(-1, false);
        mollwick::testing::SetReplaceFault(mollwick::testing::ReplaceStep::Rename, 0);
        mollwick::testing::SetCloneByCopy(false);
    }

    // Posts the action and returns its WM_FINDER_DONE (operation, count).
    Done Run(std::uintptr_t operation, const std::string& destination) {
        m_worker->m_strDestPath = destination;
        EXPECT_TRUE(m_worker.Post(WM_FINDER_ACTION, operation));
        const auto done = m_port.WaitForDone();
        if (!done) {
            ADD_FAILURE() << "no WM_FINDER_DONE in time";
            return {~std::uintptr_t{0}, -1};
        }
        return {done->wParam, done->lParam};
    }
    Done Move() { return Run(FINDER_OP_MOVE, m_dest); }
    Done Delete() { return Run(FINDER_OP_DELETE, ""); }

    std::vector<std::string> ProgressPaths() const {
        std::vector<std::string> paths;
        for (const CProgressInfo& info : m_port.Progress()) {
            paths.push_back(info.strCurrentFile);
        }
        return paths;
    }

    // Declared before the worker, so they outlive it.
    TempFolder m_tmp;
    RecordingPort m_port;
    CResultMap m_results;
    ScopedWorker m_worker;
    std::string m_src;
    std::string m_dest;
};

}  // namespace
