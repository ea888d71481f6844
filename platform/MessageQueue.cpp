/*
 * One mutex guards the deque and the closed flag. Post appends and may notify the condition
 * variable, the Take overloads wait on it and pop from the front, and Close flags the queue and
 * empties it in one step.
 */
#include "platform/MessageQueue.h"

#include <utility>

namespace mollwick {

bool MessageQueue::Post(const Message& message, Wake wake) {
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return false;
        }
        m_queue.push_back(message);
    }
    // The notify comes after the lock is released. With Wake::Nobody, the plain Take sees the
    // triple only when it next wakes.
    if (wake == Wake::Taker) {
        m_posted.notify_one();
    }
    return true;
}

Message MessageQueue::Take() {
    std::unique_lock lock(m_mutex);
    m_posted.wait(lock, [this] { return !m_queue.empty(); });
    const Message message = m_queue.front();
    m_queue.pop_front();
    return message;
}

Message MessageQueue::Take(std::chrono::milliseconds look) {
    std::unique_lock lock(m_mutex);
    // Rechecks after each interval even without a notify, so triples posted with Wake::Nobody are
    // found within look.
    while (m_queue.empty()) {
        m_posted.wait_for(lock, look);
    }
    const Message message = m_queue.front();
    m_queue.pop_front();
    return message;
}

bool MessageQueue::Contains(std::uint32_t message) const {
    std::lock_guard lock(m_mutex);
    for (const Message& queued : m_queue) {
        if (queued.message == message) {
            return true;
        }
    }
    return false;
}

std::deque<Message> MessageQueue::Close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    return std::exchange(m_queue, {});
}

bool MessageQueue::Closed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

}  // namespace mollwick
