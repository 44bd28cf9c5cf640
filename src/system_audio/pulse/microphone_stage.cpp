// The microphone side of the live capture device, replaced while the device lives: what an
// aggregate device's sub-device list is on Core Audio. Its modules are the live device's
// microphone stage and microphone loopback (live_device.hpp).
#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "system_audio/pulse/module_arguments.hpp"
#include "system_audio/pulse/pulse_audio_system.hpp"
#include "system_audio/pulse/pulse_status.hpp"

namespace pemvira::audio::pulse {
namespace {

bool is_system_listener(AudioObjectID object, const AudioObjectPropertyAddress& address) {
  return object == kAudioObjectSystemObject &&
         (address.mSelector == kAudioHardwarePropertyDefaultInputDevice ||
          address.mSelector == kAudioHardwarePropertyDevices);
}

}  // namespace

OSStatus PulseAudioSystem::live_device(AudioObjectID object, const std::string** out_uid) {
  const Object* device = find(object);
  if (device == nullptr || device->kind != Kind::source || !device->built || !live_ ||
      live_->plan.device_uid != device->name) {
    return failed(kAudioHardwareBadObjectError, "no such live device");
  }
  if (stalled_) {
    return not_answering();
  }
  *out_uid = &live_->plan.device_uid;
  return kAudioHardwareNoError;
}

OSStatus PulseAudioSystem::carried_microphone(Deadline deadline, std::optional<std::string>* out) {
  out->reset();
  if (!live_->plan.microphone) {
    return kAudioHardwareNoError;
  }
  const std::string& microphone = *live_->plan.microphone;
  const HelperNames names = helper_names(live_->plan.device_uid);
  auto listed = live_->modules.listed(deadline);
  if (!listed) {
    return server_failed(kModuleListFailed, listed.error());
  }
  const bool loopback = listed->contains(ModuleRole::microphone_loopback);
  const bool stage = listed->contains(ModuleRole::microphone_stage);
  if (!loopback && !stage) {
    // Nothing of a microphone is left.
    return kAudioHardwareNoError;
  }
  // What is left of a microphone's side carries none unless its stage records from the
  // microphone now: PipeWire keeps a stage whose microphone went and relinks it elsewhere, even
  // to the system audio. Such a side is named by the stage itself, which no one asks for, so
  // that the follower replaces it whatever it wants.
  *out = names.mic_stage;
  auto source = server_.source_info(microphone, deadline);
  if (!source) {
    return server_failed(kSourceInfoFailed, source.error());
  }
  if (!loopback || !stage || !source->has_value()) {
    return kAudioHardwareNoError;
  }
  auto stage_source = server_.source_info(names.mic_stage, deadline);
  auto outputs = server_.source_outputs(deadline);
  if (!stage_source || !outputs) {
    return server_failed(kSourceInfoFailed, !stage_source ? stage_source.error() : outputs.error());
  }
  if (!stage_source->has_value()) {
    return kAudioHardwareNoError;
  }
  const bool recording = std::ranges::any_of(*outputs, [&](const SourceOutputInfo& output) {
    return output.owner_module == (*stage_source)->owner_module &&
           output.source == (*source)->index;
  });
  if (recording) {
    *out = microphone;
  }
  return kAudioHardwareNoError;
}

OSStatus PulseAudioSystem::remove_microphone_side(Deadline deadline) {
  // The loopback before the stage it records from; the next microphone's stage takes the same
  // name.
  const OSStatus status = release(live_->modules, kMicrophoneSide, ModuleRole::microphone_stage,
                                  helper_names(live_->plan.device_uid).mic_stage, deadline);
  // The echo canceller lets go of the stage that went (its side is silence until the next).
  voice_path_changed(VoiceStage::Side::microphone);
  return status;
}

OSStatus PulseAudioSystem::connect_microphone(const std::string& microphone, Deadline deadline) {
  DevicePlan plan = live_->plan;
  plan.microphone = microphone;
  const HelperNames names = helper_names(plan.device_uid);
  OwnedModules& modules = live_->modules;
  // On PipeWire the microphone joins the running device as at a build (see
  // create_aggregate_device): kept running until the device is seen delivering with it.
  std::optional<HeldRecording> held_microphone;
  OSStatus status = live_->on_pipewire ? hold_running(microphone, deadline, &held_microphone)
                                       : kAudioHardwareNoError;
  for (const auto& [role, load] : device_modules(plan)) {
    if (status != kAudioHardwareNoError) {
      break;
    }
    if (!kMicrophoneSide.contains(role)) {
      continue;
    }
    if (auto loaded = modules.load(role, load, deadline); !loaded) {
      status = server_failed(load_failed(role), loaded.error());
      break;
    }
    // The loopback records from the stage, which must be there first (PipeWire publishes late).
    if (role == ModuleRole::microphone_stage) {
      status = wait_for_source(names.mic_stage, deadline, nullptr);
    }
  }
  if (status == kAudioHardwareNoError && live_->on_pipewire) {
    // Whatever the outcome: should the device have stopped, taking the microphone out again
    // does not wake a graph that a hung microphone stopped.
    (void)server_.source_delivers(plan.device_uid, deadline);
  }
  held_microphone.reset();
  if (status != kAudioHardwareNoError) {
    // Half a microphone side is none: the channel stays silent until the next change. What a
    // server that stopped answering may have loaded stays held, for the next change or the
    // device's removal.
    if (!stalled_ && last_fault_ != Fault::unreachable) {
      (void)modules.release(kMicrophoneSide, std::max(deadline, Clock::now() + kRollbackTime));
    }
    return status;
  }
  live_->plan.microphone = microphone;
  voice_path_changed(VoiceStage::Side::microphone);  // another microphone, another echo path
  return kAudioHardwareNoError;
}

StringListProperty PulseAudioSystem::get_string_list_property(
    AudioObjectID object, const AudioObjectPropertyAddress& address) {
  if (address.mSelector != kAudioAggregateDevicePropertyFullSubDeviceList) {
    return {kAudioHardwareUnknownPropertyError, {}};
  }
  std::lock_guard guard(mutex_);
  const std::string* uid = nullptr;
  if (OSStatus status = live_device(object, &uid); status != kAudioHardwareNoError) {
    return {status, {}};
  }
  std::optional<std::string> microphone;
  if (OSStatus status = carried_microphone(call_deadline(), &microphone);
      status != kAudioHardwareNoError) {
    return {status, {}};
  }
  if (!microphone) {
    return {kAudioHardwareNoError, {}};
  }
  return {kAudioHardwareNoError, {*microphone}};
}

OSStatus PulseAudioSystem::set_string_list_property(AudioObjectID object,
                                                    const AudioObjectPropertyAddress& address,
                                                    const std::vector<std::string>& values) {
  if (address.mSelector != kAudioAggregateDevicePropertyFullSubDeviceList) {
    return kAudioHardwareUnknownPropertyError;
  }
  std::lock_guard guard(mutex_);
  const std::string* uid = nullptr;
  if (OSStatus status = live_device(object, &uid); status != kAudioHardwareNoError) {
    return status;
  }
  // The device's channels are fixed when it is built: one microphone at most, and only on a
  // device built with a channel for it.
  if (values.size() > 1 || (!values.empty() && !live_->plan.microphone)) {
    return failed(kAudioHardwareIllegalOperationError,
                  "the device has a channel for one microphone at most");
  }
  const Deadline deadline = call_deadline();
  if (!values.empty()) {
    const std::string& microphone = values.front();
    if (!is_plain_name(microphone) || microphone.starts_with(options_.capture_uid)) {
      return failed(kAudioHardwareBadObjectError, "unusable microphone name");
    }
    auto source = server_.source_info(microphone, deadline);
    if (!source) {
      return server_failed(kSourceInfoFailed, source.error());
    }
    if (!source->has_value() || (*source)->monitor_of_sink != ServerConnection::kNoIndex) {
      return failed(kAudioHardwareBadObjectError, "microphone " + microphone + " is gone");
    }
  }
  if (OSStatus removed = remove_microphone_side(deadline); removed != kAudioHardwareNoError) {
    return removed;
  }
  return values.empty() ? kAudioHardwareNoError : connect_microphone(values.front(), deadline);
}

OSStatus PulseAudioSystem::set_string_property(AudioObjectID object,
                                               const AudioObjectPropertyAddress& address,
                                               const std::string& value) {
  (void)value;
  if (address.mSelector != kAudioAggregateDevicePropertyMainSubDevice) {
    return kAudioHardwareUnknownPropertyError;
  }
  std::lock_guard guard(mutex_);
  // The mix runs on the server's own clock: there is no clock source to choose.
  const std::string* uid = nullptr;
  return live_device(object, &uid);
}

OSStatus PulseAudioSystem::add_property_listener(AudioObjectID object,
                                                 const AudioObjectPropertyAddress& address,
                                                 std::shared_ptr<const PropertyListener> listener) {
  if (!is_system_listener(object, address) || listener == nullptr) {
    return kAudioHardwareUnknownPropertyError;
  }
  if (!listeners_.add(address.mSelector, std::move(listener), call_deadline())) {
    std::lock_guard guard(mutex_);
    return failed(kAudioHardwareNotRunningError, "could not subscribe to the sound server");
  }
  return kAudioHardwareNoError;
}

OSStatus PulseAudioSystem::remove_property_listener(
    AudioObjectID object, const AudioObjectPropertyAddress& address,
    const std::shared_ptr<const PropertyListener>& listener) {
  if (!is_system_listener(object, address)) {
    return kAudioHardwareUnknownPropertyError;
  }
  return listeners_.remove(address.mSelector, listener) ? kAudioHardwareNoError
                                                        : kAudioHardwareBadObjectError;
}

}  // namespace pemvira::audio::pulse
