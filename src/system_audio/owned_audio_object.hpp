// Move-only owners of the two kinds of audio object the capture creates. Destroying the owner
// destroys the object; the status of the destroy call is ignored.
#pragma once

#include <utility>

#include "system_audio/audio_system.hpp"

namespace pemvira::audio {

// Both kinds share the id type AudioObjectID, so this tag makes their owners distinct types and
// selects the matching destroy call at compile time.
enum class OwnedKind { process_tap, aggregate_device };

template <OwnedKind Kind>
class OwnedAudioObject {
 public:
  OwnedAudioObject() = default;
  // Takes over the duty to destroy `id`. Only a pointer to `system` is kept, so the system must
  // outlive the owner.
  OwnedAudioObject(AudioSystem& system, AudioObjectID id) : system_(&system), id_(id) {}
  // The source is left empty, so its destructor makes no second destroy call for the same id.
  OwnedAudioObject(OwnedAudioObject&& other) noexcept
      : system_(std::exchange(other.system_, nullptr)),
        id_(std::exchange(other.id_, kAudioObjectUnknown)) {}
  OwnedAudioObject& operator=(OwnedAudioObject&& other) noexcept {
    // Without this test, a self-move would destroy the object still in use.
    if (this != &other) {
      reset();
      system_ = std::exchange(other.system_, nullptr);
      id_ = std::exchange(other.id_, kAudioObjectUnknown);
    }
    return *this;
  }
  OwnedAudioObject(const OwnedAudioObject&) = delete;
  OwnedAudioObject& operator=(const OwnedAudioObject&) = delete;
  ~OwnedAudioObject() { reset(); }

  AudioObjectID id() const { return id_; }

  // Clearing both fields afterwards makes a repeated call harmless, and an empty owner makes no
  // destroy call.
  void reset() {
    if (system_ != nullptr && id_ != kAudioObjectUnknown) {
      if constexpr (Kind == OwnedKind::process_tap) {
        (void)system_->destroy_process_tap(id_);
      } else {
        (void)system_->destroy_aggregate_device(id_);
      }
    }
    system_ = nullptr;
    id_ = kAudioObjectUnknown;
  }

 private:
  AudioSystem* system_ = nullptr;
  AudioObjectID id_ = kAudioObjectUnknown;
};

using OwnedProcessTap = OwnedAudioObject<OwnedKind::process_tap>;
using OwnedAggregateDevice = OwnedAudioObject<OwnedKind::aggregate_device>;

}  // namespace pemvira::audio
