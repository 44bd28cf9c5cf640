// Waiting on libpulse's threaded main loop: its lock for the length of a scope, and a deadline
// that wakes a waiting caller.
#pragma once

#include <pulse/context.h>
#include <pulse/rtclock.h>
#include <pulse/thread-mainloop.h>

#include <chrono>

namespace pemvira::audio::pulse {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// Holds the main loop's lock for one request.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// A time event on the main loop that wakes the waiting caller at the deadline. Created and
// freed with the loop's lock held.
class DeadlineTimer {
 public:
  DeadlineTimer(pa_threaded_mainloop* loop, pa_context* context, Deadline deadline) : loop_(loop) {
    const auto remaining =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (remaining <= 0) {
      expired_ = true;
      return;
    }
    event_ = pa_context_rttime_new(context, pa_rtclock_now() + static_cast<pa_usec_t>(remaining),
                                   &DeadlineTimer::fire, this);
    if (event_ == nullptr) {
      expired_ = true;
    }
  }
  ~DeadlineTimer() {
    if (event_ != nullptr) {
      pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
      api->time_free(event_);
    }
  }
  DeadlineTimer(const DeadlineTimer&) = delete;
  DeadlineTimer& operator=(const DeadlineTimer&) = delete;

  bool expired() const { return expired_; }

 private:
  static void fire(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* self = static_cast<DeadlineTimer*>(userdata);
    self->expired_ = true;
    pa_threaded_mainloop_signal(self->loop_, 0);
  }

  pa_threaded_mainloop* loop_;
  pa_time_event* event_ = nullptr;
  bool expired_ = false;
};

}  // namespace pemvira::audio::pulse
