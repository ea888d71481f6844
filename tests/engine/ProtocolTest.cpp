#include <gtest/gtest.h>

#include "support/WorkerHarness.h"

namespace mollwick::test {
namespace {

// A search posted before the window has handed over its results map files
// nothing and still ends with its done message; after WM_QUIT the worker is
// gone and its channel refuses posts.
TEST(WorkerThread, ARequestWithoutResultsEndsAndTheThreadEndsOnQuit) {
    RecordingPort port;
    WorkerGuard worker;
    ASSERT_TRUE(worker);
    const std::shared_ptr<ThreadChannel> channel = worker.Channel();
    worker->m_pMainDlg = &port;
    worker->m_strSourcePaths = "\r\n/";
    ASSERT_TRUE(channel->Post(WM_FINDER_SEARCH));
    const auto done = port.WaitForDone();
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->wParam, FINDER_OP_SEARCH);
    EXPECT_EQ(port.Messages().size(), 1u);  // no progress: nothing was searched
    ASSERT_TRUE(worker.Quit(std::chrono::seconds(10)));
    EXPECT_TRUE(channel->HasEnded());
    EXPECT_FALSE(channel->Post(WM_FINDER_SEARCH));
}

TEST(WorkerThread, RequestsQueuedWhileBusyRunInOrder) {
    TempFolder tree;
    tree.Write("a", "x");
    tree.Write("b", "x");
    WorkerHarness harness;
    CFinderThread& worker = harness.Worker();
    WriteSearchRequest(worker, {{tree.Path()}}, harness.Results(), harness.Port());
    worker.PostThreadMessage(WM_FINDER_SEARCH);
    worker.PostThreadMessage(WM_FINDER_ACTION, FINDER_OP_MOVE);    // no destination: refused
    worker.PostThreadMessage(WM_FINDER_ACTION, FINDER_OP_DELETE);  // nothing marked
    ASSERT_TRUE(harness.Port().WaitForDone().has_value());
    ASSERT_TRUE(harness.Port().WaitForDone().has_value());
    ASSERT_TRUE(harness.Port().WaitForDone().has_value());
    std::vector<std::pair<std::uintptr_t, std::intptr_t>> done;
    for (const PostedMessage& posted : harness.Port().Messages()) {
        if (posted.message == WM_FINDER_DONE) {
            done.emplace_back(posted.wParam, posted.lParam);
        }
    }
    const std::vector<std::pair<std::uintptr_t, std::intptr_t>> expected = {
        {FINDER_OP_SEARCH, 0}, {FINDER_OP_MOVE, 0}, {FINDER_OP_DELETE, 0}};
    EXPECT_EQ(done, expected);
    EXPECT_EQ(worker.m_nTotalFiles, 2);  // actions leave the counts alone
    EXPECT_EQ(worker.m_nDuplicates, 1);
}

}  // namespace
}  // namespace mollwick::test
