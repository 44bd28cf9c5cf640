/*
 * Keeps the registered listeners and runs them when the server reports an event. Two locks divide
 * the work: mutex_ guards the list and the subscription, notifying_ covers a whole round of
 * callbacks. notify() takes notifying_ first and mutex_ inside it, while remove() takes them one
 * after the other, so the two cannot deadlock.
 */
#include "system_audio/pulse/system_listeners.hpp"

#include <algorithm>
#include <utility>

namespace pemvira::audio::pulse {

SystemListeners::SystemListeners(std::string application_name)
    : application_name_(std::move(application_name)) {}

SystemListeners::~SystemListeners() {
  // Outlives the lock below: a notify() still waiting for mutex_ could otherwise never finish and
  // let the thread end.
  std::unique_ptr<OutputFollower> events;
  {
    std::lock_guard lock(mutex_);
    entries_.clear();
    events = std::move(events_);
  }
}

bool SystemListeners::add(PropertySelector selector,
                          std::shared_ptr<const PropertyListener> listener, Deadline deadline) {
  std::lock_guard lock(mutex_);
  if (!events_) {
    auto events = std::make_unique<OutputFollower>(
        application_name_,
        [this] {
          notify();
          return true;  // the listeners look for themselves
        },
        deadline);
    if (!events->subscribed()) {
      return false;
    }
    // Kept only once subscribed, so after a failure the next add() tries afresh.
    events_ = std::move(events);
  }
  entries_.push_back({selector, std::move(listener)});
  return true;
}

bool SystemListeners::remove(PropertySelector selector,
                             const std::shared_ptr<const PropertyListener>& listener) {
  std::unique_ptr<OutputFollower> retired;  // its thread ends after the locks are released
  {
    std::lock_guard lock(mutex_);
    // Duplicates go together: a pair added twice is gone after one call.
    const auto removed = std::erase_if(entries_, [&](const Entry& entry) {
      return entry.selector == selector && entry.listener == listener;
    });
    if (removed == 0) {
      return false;
    }
    if (entries_.empty()) {
      retired = std::move(events_);
    }
  }
  // A listener that is running now finishes before this returns.
  std::lock_guard running(notifying_);
  return true;
}

void SystemListeners::notify() {
  std::lock_guard running(notifying_);
  std::vector<std::shared_ptr<const PropertyListener>> due;
  {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
      // A listener registered for two selectors runs once per round.
      if (std::ranges::find(due, entry.listener) == due.end()) {
        due.push_back(entry.listener);
      }
    }
  }
  for (const auto& listener : due) {
    (*listener)();
  }
}

}  // namespace pemvira::audio::pulse
