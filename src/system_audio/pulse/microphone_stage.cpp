// The microphone side of the live capture device, replaced while the device lives: what an
// aggregate device's sub-device list is on Core Audio. The modules of that side are found by what
// they do, not by their place in the build order: the loopbacks into the mix that do not carry
// the tap, and the microphone's own stage.
#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "system_audio/pulse/module_arguments.hpp"
#include "system_audio/pulse/pulse_audio_system.hpp"
#include "system_audio/pulse/pulse_status.hpp"

namespace pemvira::audio::pulse {
namespace {

// Clean-up after a failed connection gets at least this long, even when the call's time is spent.
constexpr auto kRollbackTime = std::chrono::milliseconds(1000);

bool is_system_listener(AudioObjectID object, const AudioObjectPropertyAddress& address) {
  return object == kAudioObjectSystemObject &&
         (address.mSelector == kAudioHardwarePropertyDefaultInputDevice ||
          address.mSelector == kAudioHardwarePropertyDevices);
}

// A module of the device's microphone side, given the names of the device's helpers.
bool is_microphone_side(const ModuleInfo& module, const HelperNames& names,
                        const std::string& tap_name) {
  if (module.name == "module-loopback") {
    return has_argument(module.arguments, "sink", names.mix) &&
           !has_argument(module.arguments, "source", tap_name);
  }
  return has_argument(module.arguments, "source_name", names.mic_stage);
}

}  // namespace

OSStatus PulseAudioSystem::live_device(AudioObjectID object, const std::string** out_uid) {
  const Object* device = find(object);
  if (device == nullptr || device->kind != Kind::source || !device->built || !live_plan_ ||
      live_plan_->device_uid != device->name) {
    return failed(kAudioHardwareBadObjectError, "no such live device");
  }
  if (stalled_) {
    return not_answering();
  }
  *out_uid = &live_plan_->device_uid;
  return kAudioHardwareNoError;
}

OSStatus PulseAudioSystem::carried_microphone(Deadline deadline, std::optional<std::string>* out) {
  out->reset();
  if (!live_plan_->microphone) {
    return kAudioHardwareNoError;
  }
  const std::string& microphone = *live_plan_->microphone;
  const HelperNames names = helper_names(live_plan_->device_uid);
  auto modules = server_.modules(deadline);
  if (!modules) {
    return server_failed(kModuleListFailed, modules.error());
  }
  bool loopback = false;
  bool stage = false;
  for (const ModuleInfo& module : *modules) {
    if (module.name == "module-loopback") {
      loopback = loopback || (has_argument(module.arguments, "sink", names.mix) &&
                              has_argument(module.arguments, "source", names.mic_stage));
    } else {
      stage = stage || has_argument(module.arguments, "source_name", names.mic_stage);
    }
  }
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
  const HelperNames names = helper_names(live_plan_->device_uid);
  auto modules = server_.modules(deadline);
  if (!modules) {
    return server_failed(kModuleListFailed, modules.error());
  }
  // The loopback before the stage it records from.
  std::vector<std::uint32_t> loopbacks, stages;
  for (const ModuleInfo& module : *modules) {
    if (is_microphone_side(module, names, tap_name_)) {
      (module.name == "module-loopback" ? loopbacks : stages).push_back(module.index);
    }
  }
  OSStatus status = kAudioHardwareNoError;
  for (const auto* group : {&loopbacks, &stages}) {
    for (const std::uint32_t index : *group) {
      if (auto unloaded = server_.unload_module(index, deadline); !unloaded) {
        status = server_failed(kUnloadFailed, unloaded.error());
      }
    }
  }
  // The next microphone's stage takes the same name.
  if (status == kAudioHardwareNoError && !stages.empty()) {
    status = wait_for_source_gone(names.mic_stage, deadline);
  }
  // The echo canceller lets go of the stage that went (its side is silence until the next).
  voice_path_changed(VoiceStage::Side::microphone);
  return status;
}

OSStatus PulseAudioSystem::connect_microphone(const std::string& microphone, Deadline deadline) {
  DevicePlan plan = *live_plan_;
  plan.microphone = microphone;
  const HelperNames names = helper_names(plan.device_uid);
  std::vector<std::uint32_t> loaded;
  // On PipeWire the microphone joins the running device as at a build (see
  // create_aggregate_device): kept running until the device is seen delivering with it.
  std::optional<HeldRecording> held_microphone;
  OSStatus status = live_on_pipewire_ ? hold_running(microphone, deadline, &held_microphone)
                                      : kAudioHardwareNoError;
  for (const ModuleLoad& load : device_modules(plan)) {
    if (status != kAudioHardwareNoError) {
      break;
    }
    const ModuleInfo module{0, load.module, load.arguments};
    if (!is_microphone_side(module, names, tap_name_)) {
      continue;
    }
    auto index = server_.load_module(load.module, load.arguments, deadline);
    if (!index) {
      const bool loopback = load.module == "module-loopback";
      status =
          server_failed(loopback ? kLoadMicLoopbackFailed : kLoadMicStageFailed, index.error());
      break;
    }
    loaded.push_back(*index);
    // The loopback records from the stage, which must be there first (PipeWire publishes late).
    if (load.module != "module-loopback") {
      status = wait_for_source(names.mic_stage, deadline, nullptr);
      if (status != kAudioHardwareNoError) {
        break;
      }
    }
  }
  if (status == kAudioHardwareNoError && live_on_pipewire_) {
    // Whatever the outcome: should the device have stopped, taking the microphone out again
    // does not wake a graph that a hung microphone stopped.
    (void)server_.source_delivers(plan.device_uid, deadline);
  }
  held_microphone.reset();
  if (status != kAudioHardwareNoError) {
    // Half a microphone side is none: the channel stays silent until the next change.
    if (!stalled_ && last_fault_ != Fault::unreachable) {
      for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
        (void)server_.unload_module(*it, std::max(deadline, Clock::now() + kRollbackTime));
      }
    }
    return status;
  }
  live_plan_->microphone = microphone;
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
  if (values.size() > 1 || (!values.empty() && !live_plan_->microphone)) {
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
