// The managed state behind the meeting-capture commands: the capture lock around the one slot
// where a capture lives, and the count of captures built.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "system_audio/audio_system.hpp"
#include "system_audio/system_audio_capture.hpp"

namespace pemvira::app {

// Ends the process: the capture lock was left by an exception, so the slot may be half-updated.
[[noreturn]] void capture_lock_poisoned();

class MeetingCapture {
 public:
  using Slot = std::optional<audio::SystemAudioCapture>;

  // `system` is the audio system every capture is built on; it must outlive this state.
  explicit MeetingCapture(audio::AudioSystem& system) : system_(system) {}
  MeetingCapture(const MeetingCapture&) = delete;
  MeetingCapture& operator=(const MeetingCapture&) = delete;

  audio::AudioSystem& audio_system() const { return system_; }

  // Runs `body(slot)` with the capture lock held. A body that leaves by an exception poisons the
  // lock, and every later caller ends the process instead of touching the slot.
  template <class Body>
  decltype(auto) with_slot(Body&& body) {
    std::lock_guard lock(mutex_);
    if (poisoned_) {
      capture_lock_poisoned();
    }
    const PoisonOnException guard(poisoned_);
    return std::forward<Body>(body)(slot_);
  }

 private:
  // Destroyed before the lock is released, so the next holder sees the flag.
  class PoisonOnException {
   public:
    explicit PoisonOnException(bool& poisoned)
        : poisoned_(poisoned), exceptions_on_entry_(std::uncaught_exceptions()) {}
    PoisonOnException(const PoisonOnException&) = delete;
    PoisonOnException& operator=(const PoisonOnException&) = delete;
    ~PoisonOnException() {
      if (std::uncaught_exceptions() > exceptions_on_entry_) {
        poisoned_ = true;
      }
    }

   private:
    bool& poisoned_;
    int exceptions_on_entry_;
  };

  audio::AudioSystem& system_;
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  Slot slot_;              // guarded by mutex_; released when the state is dropped
};

// Captures built successfully during the life of the process; the n-th has generation n. Read and
// advanced only under the capture lock, which orders it.
class CaptureGeneration {
 public:
  std::uint64_t current() const { return value_.load(std::memory_order_relaxed); }
  // Returns the new value.
  std::uint64_t advance() { return value_.fetch_add(1, std::memory_order_relaxed) + 1; }

 private:
  std::atomic<std::uint64_t> value_{0};
};

}  // namespace pemvira::app
