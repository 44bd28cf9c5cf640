#include "system_audio/pulse/output_follower.hpp"

#include <utility>

namespace pemvira::audio::pulse {

OutputFollower::OutputFollower(const std::string& application_name, std::function<void()> follow,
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
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || stopping_; });
    if (stopping_) {
      return;
    }
    pending_ = false;
    lock.unlock();
    follow_();
    lock.lock();
  }
}

}  // namespace pemvira::audio::pulse
