// Lets one thread stop a request that runs on another, at once, whatever the request is waiting
// for: a name, a connection, a head or more of a body.
//
//   Cancellation cancellation;
//   FetchOptions options;
//   options.cancellation = &cancellation;
//   std::thread worker([&] { result = fetch(url, options); });
//   ...
//   cancellation.cancel();  // the fetch ends within milliseconds with FailureKind::cancelled
//   worker.join();
//
// Contract: cancel() and cancelled() may be called from any thread at any time, as often as
// wished; once cancelled, a cancellation stays cancelled. A Cancellation must outlive every
// request, and every Watch, that uses it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

namespace morvanel {

class Cancellation {
public:
    Cancellation() = default;
    Cancellation(const Cancellation&) = delete;
    Cancellation& operator=(const Cancellation&) = delete;

    // Asks every request that watches this cancellation to stop, and wakes each one that is
    // waiting. Any thread; idempotent.
    void cancel() {
        const std::lock_guard lock(mutex_);
        if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
        for (Watch* watch = first_; watch != nullptr; watch = watch->next_) watch->wake_();
    }
    bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

    // How a request that sleeps until something happens learns of a cancel at once: while a
    // Watch lives, `wake` runs once when the cancellation is cancelled, on the cancelling thread
    // (or at once, on the watching thread, when it is cancelled already). `wake` must be quick,
    // must not throw and must not touch the cancellation; it only rouses the waiting thread,
    // which then sees cancelled(). Once the Watch is destroyed, `wake` is not running and will
    // not run again.
    //
    //   const Cancellation::Watch watch(cancellation, [multi] { curl_multi_wakeup(multi); });
    //   while (!cancellation.cancelled()) curl_multi_poll(multi, ...);
    class Watch {
    public:
        Watch(const Cancellation& cancellation, std::function<void()> wake)
            : cancellation_(cancellation), wake_(std::move(wake)) {
            const std::lock_guard lock(cancellation_.mutex_);
            if (cancellation_.cancelled()) {
                wake_();
                return;  // nothing is left to tell it
            }
            next_ = cancellation_.first_;
            if (next_ != nullptr) next_->previous_ = this;
            cancellation_.first_ = this;
            listed_ = true;
        }
        ~Watch() {
            const std::lock_guard lock(cancellation_.mutex_);
            if (!listed_) return;
            (previous_ != nullptr ? previous_->next_ : cancellation_.first_) = next_;
            if (next_ != nullptr) next_->previous_ = previous_;
        }
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        friend class Cancellation;
        const Cancellation& cancellation_;
        std::function<void()> wake_;
        bool listed_ = false;
        Watch* previous_ = nullptr;
        Watch* next_ = nullptr;
    };

private:
    std::atomic<bool> cancelled_{false};
    // Guards the list of watches; watching changes nothing a caller of cancelled() can see.
    mutable std::mutex mutex_;
    mutable Watch* first_ = nullptr;
};

}  // namespace morvanel
