/*
 * Ties a worker thread's end to a guard: quitting posts WM_QUIT through the shared channel and
 * waits for the thread.
 */
#include "engine/WorkerGuard.h"

#include <utility>

namespace mollwick {

WorkerGuard::WorkerGuard() : WorkerGuard(BeginThread<CFinderThread>(1)) {}

WorkerGuard::WorkerGuard(CFinderThread* started) : m_worker(started) {
    if (m_worker != nullptr) {
        m_channel = m_worker->Channel();
    }
}

WorkerGuard::~WorkerGuard() {
    Quit();
}

// The moved-from guard is left empty, so its destructor quits nothing.
WorkerGuard::WorkerGuard(WorkerGuard&& other) noexcept
    : m_worker(std::exchange(other.m_worker, nullptr)), m_channel(std::move(other.m_channel)) {}

WorkerGuard& WorkerGuard::operator=(WorkerGuard&& other) noexcept {
    if (this != &other) {
        // The worker held so far is quit and waited for before another is adopted.
        Quit();
        m_worker = std::exchange(other.m_worker, nullptr);
        m_channel = std::move(other.m_channel);
    }
    return *this;
}

bool WorkerGuard::Quit(std::chrono::milliseconds wait) {
    if (m_worker == nullptr) {
        return true;
    }
    // Cleared before posting: the worker deletes itself once it ends, and the guard is empty even
    // when the wait times out.
    m_worker = nullptr;
    m_channel->Post(WM_QUIT);
    return m_channel->WaitForEnd(wait);
}

void WorkerGuard::Quit() {
    if (m_worker == nullptr) {
        return;
    }
    m_worker = nullptr;
    m_channel->Post(WM_QUIT);
    m_channel->WaitForEnd();
}

}  // namespace mollwick
