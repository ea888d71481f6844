#pragma once

// The real worker thread for a test: the core's guard, which ends the thread
// with WM_QUIT and waits for it, plus a post for short tests. A test fails at
// once when no thread can be started.

#include <cstdint>
#include <stdexcept>

#include "engine/WorkerGuard.h"

namespace mollwick::test {

class ScopedWorker : public WorkerGuard {
public:
    ScopedWorker() {
        if (!*this) {
            throw std::runtime_error("the worker thread did not start");
        }
    }
    // Only while the worker is idle (before a post, after its WM_FINDER_DONE),
    // except for m_bStop, may a test touch the worker's fields.
    bool Post(std::uint32_t message, std::uintptr_t wParam = 0) {
        return Channel()->Post(message, wParam, 0);
    }
};

}  // namespace mollwick::test
