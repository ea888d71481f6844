/*
 * Ties a leftover worker's thread, port and results together so they are released in a fixed
 * order. The destructor and move assignment both go through WaitAndFree, which blocks until the
 * thread ends before clearing the results.
 */
#include "ui/WorkerRemains.h"

namespace mollwick {

WorkerRemains::WorkerRemains(std::shared_ptr<mollwick::ThreadChannel> channel,
                             std::shared_ptr<mollwick::MessagePort> port,
                             std::unique_ptr<CResultMap> results)
    : m_channel(std::move(channel)), m_port(std::move(port)), m_results(std::move(results)) {}

WorkerRemains::~WorkerRemains() {
    WaitAndFree();
}

WorkerRemains& WorkerRemains::operator=(WorkerRemains&& other) noexcept {
    if (this != &other) {
        // What this object already holds is waited on and freed before taking other's, so
        // assigning over a busy worker blocks until that worker ends.
        WaitAndFree();
        m_channel = std::move(other.m_channel);
        m_port = std::move(other.m_port);
        m_results = std::move(other.m_results);
    }
    return *this;
}

void WorkerRemains::WaitAndFree() {
    if (m_channel != nullptr) {
        m_channel->WaitForEnd();
        m_channel.reset();
    }
    // Only now that the worker is gone: it may have been filling these.
    if (m_results != nullptr) {
        ClearResults(*m_results);
        m_results.reset();
    }
    // The port is dropped last, once the thread has ended and nothing can post through it.
    m_port.reset();
}

}  // namespace mollwick
