/*
 * Runs a message loop on a detached thread. Start launches Run and waits until InitInstance has
 * returned. Run takes triples from the shared ThreadChannel until WM_QUIT, then closes the
 * channel, calls ExitInstance and deletes the MessageThread, whose channel outlives it to tell
 * waiters of the end.
 */
#include "platform/MessageThread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <future>
#include <system_error>
#include <thread>

namespace mollwick {

bool ThreadChannel::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    return m_queue.Post(Message{message, wParam, lParam});
}

void ThreadChannel::MarkEnded() {
    (void)m_queue.Close();
    {
        std::lock_guard lock(m_mutex);
        m_hasEnded = true;
    }
    m_ended.notify_all();
}

bool ThreadChannel::WaitForEnd(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_ended.wait_for(lock, timeout, [this] { return m_hasEnded; });
}

void ThreadChannel::WaitForEnd() {
    std::unique_lock lock(m_mutex);
    m_ended.wait(lock, [this] { return m_hasEnded; });
}

bool ThreadChannel::HasEnded() const {
    std::lock_guard lock(m_mutex);
    return m_hasEnded;
}

MessageThread::MessageThread() : m_channel(std::make_shared<ThreadChannel>()) {}

MessageThread::~MessageThread() = default;

bool MessageThread::Start(int priorityRaise) {
    std::promise<void> started;
    std::future<void> startedFuture = started.get_future();
    try {
        std::thread(&MessageThread::Run, this, priorityRaise, std::move(started)).detach();
    } catch (const std::system_error&) {
        // No thread was made, so Run never runs and the object is not deleted.
        return false;
    }
    // The start values are in place before anyone writes to the object.
    startedFuture.wait();
    return true;
}

void MessageThread::Run(int priorityRaise, std::promise<void> started) {
    if (priorityRaise > 0) {
        // One nice step lower is one priority step higher. Ordinary users may not
        // lower it; the thread then runs at the normal priority.
        const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
        // With nice 0 and a priorityRaise of 2, the thread asks for nice -2.
        const int current = ::getpriority(PRIO_PROCESS, tid);
        (void)::setpriority(PRIO_PROCESS, tid, current - priorityRaise);
    }
    const bool initialised = InitInstance();
    started.set_value();
    if (initialised) {
        for (;;) {
            const Message message = m_channel->Take();
            if (message.message == WM_QUIT) {
                break;
            }
            Dispatch(message);
        }
    }
    m_channel->Close();
    ExitInstance();
    // The channel is copied out first because deleting this drops m_channel. MarkEnded comes last,
    // so waiters learn of the end only once the object is gone.
    const std::shared_ptr<ThreadChannel> channel = m_channel;
    // The object must come from new. It is deleted here also when InitInstance failed, though
    // Start still returned true.
    delete this;
    channel->MarkEnded();
}

}  // namespace mollwick
