#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace mollwick {

// One (message, wParam, lParam) triple, as the threads exchange them.
struct Message {
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

// A first-in first-out queue of triples between threads: any thread posts,
// one thread takes. It locks inside, as the system's message queues do.
class MessageQueue {
public:
    enum class Wake { Taker, Nobody };

    // Queues the triple; false once the queue is closed. A triple queued
    // without waking the taker is found at its next look (see Take).
    bool Post(const Message& message, Wake wake = Wake::Taker);
    // Waits for the next triple and takes it. With a look interval, the taker
    // also looks by itself that often, for triples queued without a wake.
    Message Take();
    Message Take(std::chrono::milliseconds look);
    // Whether a triple of this message waits in the queue.
    bool Contains(std::uint32_t message) const;
    // Refuses later posts and hands back what was still queued.
    std::deque<Message> Close();
    bool Closed() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<Message> m_queue;
    bool m_closed = false;
};

}  // namespace mollwick
