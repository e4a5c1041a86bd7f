// Lets one thread stop a request that runs on another.
//
//   Cancellation cancellation;
//   FetchOptions options;
//   options.cancellation = &cancellation;
//   std::thread worker([&] { result = fetch(url, options); });
//   ...
//   cancellation.cancel();  // the fetch ends soon with FailureKind::cancelled
//   worker.join();
#pragma once

#include <atomic>

namespace morvanel {

class Cancellation {
public:
    Cancellation() = default;
    Cancellation(const Cancellation&) = delete;
    Cancellation& operator=(const Cancellation&) = delete;

    // Asks every request that watches this cancellation to stop. Any thread; idempotent.
    void cancel() { cancelled_.store(true, std::memory_order_release); }
    bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> cancelled_{false};
};

}  // namespace morvanel
