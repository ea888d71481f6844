#pragma once

#include <chrono>
#include <memory>

#include "engine/FinderThread.h"
#include "platform/MessageThread.h"

namespace mollwick {

// The worker's thread for as long as the guard lives: started (or adopted)
// on construction, asked to quit and waited for when the guard goes. Whatever
// the worker uses (its port, the results) must outlive the guard: declare
// them before it. The worker deletes itself when its thread ends, so once it
// has been asked to quit nothing may touch it.
class WorkerGuard {
public:
    // Starts a worker one priority step above the caller, where allowed; when
    // no thread can be started the guard is empty.
    WorkerGuard();
    // Adopts a worker already started (null: empty).
    explicit WorkerGuard(CFinderThread* started);
    ~WorkerGuard();
    WorkerGuard(WorkerGuard&& other) noexcept;
    WorkerGuard& operator=(WorkerGuard&& other) noexcept;
    WorkerGuard(const WorkerGuard&) = delete;
    WorkerGuard& operator=(const WorkerGuard&) = delete;

    explicit operator bool() const { return m_worker != nullptr; }
    CFinderThread* Get() const { return m_worker; }
    CFinderThread* operator->() const { return m_worker; }
    CFinderThread& operator*() const { return *m_worker; }
    // Outlives the worker: posting to an ended worker fails cleanly.
    const std::shared_ptr<ThreadChannel>& Channel() const { return m_channel; }

    // Asks the worker to quit and waits at most wait for its thread to end;
    // false when it is still running (it ends by itself later; the channel
    // tells when). Either way the guard is empty afterwards.
    bool Quit(std::chrono::milliseconds wait);
    // The same without a time limit.
    void Quit();

private:
    CFinderThread* m_worker = nullptr;
    std::shared_ptr<ThreadChannel> m_channel;
};

}  // namespace mollwick
