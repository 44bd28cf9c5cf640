// The property listeners registered on the system object (the default input, the device list),
// woken by the sound server's own events: while any listener is registered, a connection of its
// own stays subscribed to the server, and every burst of events runs each listener once. The
// server does not say which property changed, so each listener re-reads what it needs.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "system_audio/audio_system.hpp"
#include "system_audio/pulse/output_follower.hpp"
#include "system_audio/pulse/server_connection.hpp"

namespace pemvira::audio::pulse {

class SystemListeners {
 public:
  explicit SystemListeners(std::string application_name);
  // Every listener must have been removed: the wake-up thread ends here.
  ~SystemListeners();
  SystemListeners(const SystemListeners&) = delete;
  SystemListeners& operator=(const SystemListeners&) = delete;

  // False when the server could not be subscribed to before `deadline`.
  bool add(PropertySelector selector, std::shared_ptr<const PropertyListener> listener,
           Deadline deadline);
  // False when no such listener was registered. A listener that is running finishes first;
  // must not be called from a listener.
  bool remove(PropertySelector selector, const std::shared_ptr<const PropertyListener>& listener);

 private:
  struct Entry {
    PropertySelector selector;
    std::shared_ptr<const PropertyListener> listener;
  };
  void notify();

  std::string application_name_;
  std::mutex mutex_;
  std::vector<Entry> entries_;              // guarded by mutex_
  std::unique_ptr<OutputFollower> events_;  // guarded by mutex_; while entries_ is not empty
  std::mutex notifying_;                    // held while listeners run
};

}  // namespace pemvira::audio::pulse
