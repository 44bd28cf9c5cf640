// A sound server that stops answering: every call fails at once until it answers again, and a
// background sweep asks it on a fresh connection until it does, then removes what the calls that
// failed meanwhile built or were asked to remove (by name: a load that timed out may still have
// happened).
#include <string>
#include <thread>
#include <utility>

#include "system_audio/pulse/pulse_audio_system.hpp"

namespace pemvira::audio::pulse {

OSStatus PulseAudioSystem::failed(OSStatus status, std::string detail) {
  last_failure_ = std::move(detail);
  return status;
}

OSStatus PulseAudioSystem::failed(OSStatus status, const Failure& failure) {
  return failed(status, failure.detail);
}

// A server that refused a request answers with the request's own status. One that is gone, or
// did not answer, is Core Audio's "not running", whatever the request: on Linux that is what the
// user hears about. A timeout starts the stall.
OSStatus PulseAudioSystem::server_failed(OSStatus status, const Failure& failure) {
  last_fault_ = failure.fault;
  if (failure.fault == Fault::refused) {
    return failed(status, failure);
  }
  if (failure.fault == Fault::timed_out) {
    begin_stall(failure.detail);
  }
  return failed(kAudioHardwareNotRunningError, failure);
}

OSStatus PulseAudioSystem::not_answering() {
  return failed(kAudioHardwareNotRunningError,
                "not sent: the sound server stopped answering (" + stall_reason_ + ")");
}

void PulseAudioSystem::begin_stall(const std::string& reason) {
  if (stalled_) {
    return;
  }
  stalled_ = true;
  stall_reason_ = reason;
  if (!sweeping_) {
    if (sweeper_.joinable()) {
      sweeper_.join();  // an earlier sweep that has finished
    }
    sweeping_ = true;
    sweeper_ = std::thread([this] { sweep_until_answered(); });
  }
}

void PulseAudioSystem::sweep_until_answered() {
  std::unique_lock lock(mutex_);
  while (stalled_ && !stopping_) {
    lock.unlock();
    // The connection that timed out was dropped: this connects afresh.
    auto probe = server_.server_info(Clock::now() + kRollbackTime);
    lock.lock();
    if (stopping_) {
      break;
    }
    if (!probe && probe.error().fault == Fault::timed_out) {
      continue;  // still silent
    }
    // Answering: clean up within the rollback time. Gone: its modules went with it.
    if (probe && !remove_doomed(Clock::now() + kRollbackTime)) {
      continue;
    }
    tap_doomed_ = false;
    doomed_devices_.clear();
    stalled_ = false;
  }
  sweeping_ = false;
}

bool PulseAudioSystem::remove_doomed(Deadline deadline) {
  last_fault_.reset();
  for (const std::string& uid : doomed_devices_) {
    (void)remove_helpers(uid, deadline);
  }
  if (tap_doomed_ && !live_tap_) {
    (void)remove_source_modules(tap_name_, deadline);
  }
  return last_fault_ != Fault::timed_out;
}
}  // namespace pemvira::audio::pulse
