#pragma once

// Drives a real search from a test: the worker on its own thread, a recording
// port in the window's place, and a fresh folder to build small trees in.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/FinderThread.h"
#include "engine/SearchRequest.h"
#include "support/RecordingPort.h"
#include "support/ScopedWorker.h"
#include "support/TempFolder.h"

namespace mollwick::test {

using mollwick::SearchRequest;

// Searches through the real worker, writing the request as the window does.
class WorkerHarness {
public:
    CFinderThread& Worker() { return *m_worker; }
    RecordingPort& Port() { return m_port; }
    CResultMap& Results() { return m_results; }

    // Writes the request fields as the window does, posts, and waits for the end.
    bool Search(const SearchRequest& request) {
        ClearResults(m_results);
        mollwick::WriteSearchRequest(*m_worker, request, m_results, m_port);
        m_worker.Post(WM_FINDER_SEARCH);
        return m_port.WaitForDone().has_value();
    }

    // The duplicate groups as lists of full paths, in key order.
    std::vector<std::vector<std::string>> Groups() const {
        std::vector<std::vector<std::string>> groups;
        mollwick::ForEachDuplicateGroup(
            m_results, [&](const mollwick::Digest&, const CDuplicateGroup& group) {
                std::vector<std::string> paths;
                group.ForEachFile(
                    [&](const CFileRecord& record) { paths.push_back(record.FullPath()); });
                groups.push_back(paths);
            });
        return groups;
    }

private:
    // Declared first so both outlive the worker, which uses them until it ends.
    RecordingPort m_port;
    CResultMap m_results;
    ScopedWorker m_worker;
};

}  // namespace mollwick::test
