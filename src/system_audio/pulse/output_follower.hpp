// Wakes its owner whenever the sound server's defaults or modules change, for as long as a capture
// device is live: on a connection of its own, subscribed to the server's events, with one thread
// that runs `follow` after each burst of events (events that arrive meanwhile make one more run).
// A `follow` that returns false has not seen its change take hold (a stream move the server has
// yet to carry out, a server that stopped answering): it runs again after a pause that grows
// from 100 ms to 2 s, without waiting for another event, since none may come.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "system_audio/pulse/server_connection.hpp"

namespace pemvira::audio::pulse {

class OutputFollower {
 public:
  // Subscribes before it returns (bounded by `deadline`); `subscribed()` says whether it could.
  OutputFollower(const std::string& application_name, std::function<bool()> follow,
                 Deadline deadline);
  // Ends the thread; a `follow` that is running finishes first, so its owner must not hold
  // anything `follow` waits for.
  ~OutputFollower();
  OutputFollower(const OutputFollower&) = delete;
  OutputFollower& operator=(const OutputFollower&) = delete;

  bool subscribed() const { return subscribed_; }

 private:
  void wake();
  void run();

  std::function<bool()> follow_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool pending_ = false;   // guarded by mutex_
  bool stopping_ = false;  // guarded by mutex_
  bool subscribed_ = false;
  std::thread thread_;
  // Declared last, so dropped first: no event arrives once the members wake() uses are gone.
  ServerConnection events_;
};

}  // namespace pemvira::audio::pulse
