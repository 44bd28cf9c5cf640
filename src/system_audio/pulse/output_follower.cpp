/*
 * Runs a callback on a thread of its own when the sound server reports an event. The subscription
 * calls wake(), which sets pending_ under mutex_ and signals changed_; run() waits for that and
 * calls follow_ with the mutex released. The destructor stops the loop through stopping_ and
 * joins.
 */
#include "system_audio/pulse/output_follower.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

namespace pemvira::audio::pulse {
namespace {

constexpr std::chrono::milliseconds kFirstRetry{100};
constexpr std::chrono::milliseconds kLongestRetry{2000};

}  // namespace

OutputFollower::OutputFollower(const std::string& application_name, std::function<bool()> follow,
                               Deadline deadline)
    : follow_(std::move(follow)), events_(application_name + " (output follower)") {
  thread_ = std::thread([this] { run(); });
  subscribed_ = events_.subscribe([this] { wake(); }, deadline).has_value();
}

OutputFollower::~OutputFollower() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_one();
  thread_.join();
}

void OutputFollower::wake() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  changed_.notify_one();
}

void OutputFollower::run() {
  std::unique_lock lock(mutex_);
  std::chrono::milliseconds retry{0};  // zero: wait for the next event
  for (;;) {
    const auto woken = [this] { return pending_ || stopping_; };
    if (retry.count() == 0) {
      changed_.wait(lock, woken);
    } else {
      changed_.wait_for(lock, retry, woken);  // an event, or the pause is over: look again
    }
    if (stopping_) {
      return;
    }
    // Cleared before follow_ runs, so an event arriving during the call sets it again and is not
    // lost.
    pending_ = false;
    lock.unlock();
    const bool settled = follow_();
    lock.lock();
    // Zero doubles to zero and is clamped up to 100 ms; further failures give 200, 400, 800, 1600,
    // then 2000.
    retry =
        settled ? std::chrono::milliseconds{0} : std::clamp(retry * 2, kFirstRetry, kLongestRetry);
  }
}

}  // namespace pemvira::audio::pulse
