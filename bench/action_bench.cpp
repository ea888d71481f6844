// The cost of the byte check before a delete: 1,000 groups of two files, the
// copy of each deleted once with the check (a search by content) and once
// without it (the same delete as a search by name does it, which checks each
// file's identity only). Prints one summary line.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/FinderThread.h"
#include "engine/SearchRequest.h"
#include "engine/WorkerGuard.h"

namespace {

namespace fs = std::filesystem;

// Receives the worker's messages on the worker's thread and hands the done count to Wait.
struct Port final : mollwick::MessagePort {
    bool Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
        if (message == WM_FINDER_PROGRESS) {
            // Each progress message carries a heap CProgressInfo in wParam, which the receiver
            // must free.
            delete reinterpret_cast<CProgressInfo*>(wParam);
            return true;
        }
        std::lock_guard lock(mutex);
        // Any other message is taken as the end of a job. Its lParam is the count the job reports,
        // which for an action is the number of files handled.
        done = lParam;
        changed.notify_all();
        return true;
    }
    bool IsWaiting(std::uint32_t) const override { return false; }
    std::intptr_t Wait() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return done.has_value(); });
        const std::intptr_t count = *done;
        // Cleared so the same port can wait first for the search and then for the delete.
        done.reset();
        return count;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::intptr_t> done;
};

// Writes `groups` pairs, root/a/fN and root/b/fN, of `size` bytes each, after removing any earlier
// tree. Both files of a pair get the same bytes, and those bytes depend on g.
void MakeTree(const fs::path& root, int groups, std::size_t size) {
    fs::remove_all(root);
    std::vector<char> bytes(size);
    for (int g = 0; g < groups; ++g) {
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(g) * 7919) >> 3);
        }
        for (const char* side : {"a", "b"}) {
            const fs::path path = root / side / ("f" + std::to_string(g));
            fs::create_directories(path.parent_path());
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::write(fd, bytes.data(), size) != static_cast<ssize_t>(size)) {
                std::perror("write");
                std::exit(1);
            }
            ::close(fd);
        }
    }
}

// Searches the tree by content, marks the copies and deletes them as a search
// in mode would; returns the seconds the delete took.
double DeleteCopies(const fs::path& root, std::int32_t mode, int groups) {
    Port port;
    CResultMap results;
    mollwick::WorkerGuard worker;
    mollwick::WriteSearchRequest(*worker, {{(root / "a").string(), (root / "b").string()}}, results,
                                 port);
    worker->PostThreadMessage(WM_FINDER_SEARCH);
    port.Wait();
    int marked = 0;
    for (auto& [key, group] : results) {
        for (auto& other : group->others) {
            other->bSelected = true;
            ++marked;
        }
    }
    // Each group must hold exactly one marked copy. pFirst stays unmarked, so a delete by content
    // always has a copy to compare with.
    if (marked != groups) {
        std::fprintf(stderr, "expected %d copies, found %d\n", groups, marked);
        std::exit(1);
    }
    // Set after the search because only the delete reads it. By content, with an unmarked copy in
    // every group, the delete compares the bytes before each removal.
    worker->m_nCompareMode = mode;
    const auto start = std::chrono::steady_clock::now();
    worker->PostThreadMessage(WM_FINDER_ACTION, FINDER_OP_DELETE);
    // The worker's done count includes every marked file, failures too. That is why the
    // left-in-place list is checked as well.
    const std::intptr_t handled = port.Wait();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (handled != groups || !worker->m_leftInPlace.empty()) {
        std::fprintf(stderr, "the delete left files in place\n");
        std::exit(1);
    }
    return seconds;
}

}  // namespace

// With no argument, the tree goes under the system's temporary folder, and it is removed at the
// end.
int main(int argc, char** argv) {
    const fs::path root =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "mollwick-action-bench";
    constexpr int kGroups = 1000;
    constexpr std::size_t kSize = 64 * 1024;
    // Each figure is the fastest of three runs. The tree is rebuilt before each delete, since a
    // delete removes the copies.
    double with = 1e9;
    double without = 1e9;
    for (int run = 0; run < 3; ++run) {
        MakeTree(root, kGroups, kSize);
        with = std::min(with, DeleteCopies(root, COMPARE_BY_CONTENT, kGroups));
        MakeTree(root, kGroups, kSize);
        without = std::min(without, DeleteCopies(root, COMPARE_BY_NAME, kGroups));
    }
    fs::remove_all(root);
    std::printf(
        "safety.delete_1000_groups_of_64KiB_with_byte_check  %.3f s  |  identity check only: "
        "%.3f s  |  ratio %.2f\n",
        with, without, with / without);
    return 0;
}
