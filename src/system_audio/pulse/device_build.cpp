// Building the tap and the device from server modules, and removing them: whatever is left of an
// earlier device of the same UID goes first (found by name: a run that died leaves its modules on
// the server), the new modules are held by role as they load, and a build that fails is undone
// newest first.
#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system_audio/capture_log.hpp"
#include "system_audio/pulse/module_arguments.hpp"
#include "system_audio/pulse/pulse_audio_system.hpp"
#include "system_audio/pulse/pulse_status.hpp"
#include "system_audio/pulse/voice_pipe.hpp"
#include "system_audio/voice/echo_canceller.hpp"

namespace pemvira::audio::pulse {
namespace {

constexpr auto kVoiceStageStartTime = std::chrono::milliseconds(1000);
// What the echo canceller's start leaves of the call's time for the device itself.
constexpr auto kVoiceStageLeaves = std::chrono::milliseconds(500);

const DictionaryValue* lookup(const Dictionary& dictionary, std::string_view key) {
  for (const DictionaryEntry& entry : dictionary) {
    if (entry.key == key) {
      return &entry.value;
    }
  }
  return nullptr;
}

const std::string* string_value(const Dictionary& dictionary, std::string_view key) {
  const DictionaryValue* value = lookup(dictionary, key);
  return value != nullptr ? std::get_if<std::string>(value) : nullptr;
}

// The "uid" of the first entry of the array under `key`, when there is one.
const std::string* first_entry_uid(const Dictionary& dictionary, std::string_view key) {
  const DictionaryValue* value = lookup(dictionary, key);
  const auto* entries = value != nullptr ? std::get_if<std::vector<Dictionary>>(value) : nullptr;
  if (entries == nullptr || entries->empty()) {
    return nullptr;
  }
  return string_value(entries->front(), "uid");
}

}  // namespace

std::unique_ptr<VoiceStage> PulseAudioSystem::start_voice_stage(const DevicePlan& plan,
                                                                Deadline deadline) {
  const HelperNames names = helper_names(plan.device_uid);
  VoiceStagePlan stage;
  stage.application_name = options_.application_name;
  stage.microphone = names.mic_stage;
  stage.reference = plan.tap_name;
  stage.voice_sink = names.voice;
  stage.voice_pipe = plan.voice_pipe;
  stage.mix_monitor = names.mix_monitor;
  stage.device = names.device;
  stage.rate = plan.rate;
  stage.before_audio = options_.before_voice_audio;
  stage.before_move = options_.before_voice_move;
  auto canceller = voice::make_echo_canceller(stage.rate);
  // Its own bound, shorter than the call's: a stage that is slow to start is left out, and the
  // device is still built in the call's time.
  auto started = VoiceStage::start(
      std::move(stage), std::move(canceller),
      std::min(deadline - kVoiceStageLeaves, Clock::now() + kVoiceStageStartTime));
  if (!started) {
    record("echo canceller not started (" + started.error() +
           "); channel 1 carries the raw microphone");
    return nullptr;
  }
  return std::move(*started);
}

OSStatus PulseAudioSystem::create_process_tap(const TapDescription& description,
                                              AudioObjectID* out_tap) {
  std::lock_guard guard(mutex_);
  *out_tap = kAudioObjectUnknown;
  if (!description.exclude_processes.empty() || description.mute_behavior != CATapUnmuted) {
    return failed(kUnsupportedTap, "the sound server cannot exclude processes or mute a tap");
  }
  if (stalled_) {
    return not_answering();
  }
  const Deadline deadline = call_deadline();

  auto server = server_.server_info(deadline);
  if (!server) {
    return server_failed(kServerInfoFailed, server.error());
  }
  if (server->default_sink.empty()) {
    return failed(kNoDefaultSink, "the sound server has no default sink");
  }
  auto sink = server_.sink_info(server->default_sink, deadline);
  if (!sink) {
    return server_failed(kSinkInfoFailed, sink.error());
  }
  if (!sink->has_value() || (*sink)->monitor_source.empty()) {
    return failed(kSinkInfoFailed, "default sink " + server->default_sink + " has no monitor");
  }
  // The server's names go into module arguments bare, like our own.
  if (!is_plain_name((*sink)->monitor_source)) {
    return failed(kUnusableServerName,
                  "the monitor of default sink " + server->default_sink + " has an unusable name");
  }

  // One tap name for every run: a tap left behind by an earlier run, or an earlier tap of this
  // one, is replaced.
  if (OSStatus removed = remove_source_modules(tap_name_, deadline);
      removed != kAudioHardwareNoError) {
    return removed;
  }
  if (live_tap_) {
    objects_.erase(*live_tap_);
    live_tap_.reset();
  }
  tap_modules_.forget();  // removed by name just now

  last_fault_.reset();
  auto loaded =
      tap_modules_.load(ModuleRole::tap, tap_module(tap_name_, (*sink)->monitor_source), deadline);
  OSStatus status = loaded ? wait_for_source(tap_name_, deadline, nullptr)
                           : server_failed(kLoadTapFailed, loaded.error());
  if (status != kAudioHardwareNoError) {
    // A load that timed out may still have happened: the sweep removes the tap by its name.
    if (stalled_) {
      tap_doomed_ = true;
    }
    roll_back(tap_modules_, deadline);
    return status;
  }
  *out_tap = add(Object{Kind::tap, tap_name_});
  live_tap_ = *out_tap;
  return kAudioHardwareNoError;
}

OSStatus PulseAudioSystem::destroy_process_tap(AudioObjectID tap) {
  std::unique_ptr<OutputFollower> follower;  // destroyed after the lock is released
  std::lock_guard guard(mutex_);
  const Object* object = find(tap);
  if (object == nullptr || object->kind != Kind::tap) {
    return failed(kAudioHardwareBadObjectError, "no such tap");
  }
  objects_.erase(tap);
  if (live_tap_ == tap) {
    live_tap_.reset();
    follower = stop_following();
  }
  if (stalled_) {
    tap_doomed_ = true;
    tap_modules_.forget();
    return not_answering();
  }
  // The tap's module, then whatever else is named as the tap: one a follow built whose load was
  // not seen done, one whose unload the server refused just now.
  const Deadline deadline = call_deadline();
  OSStatus status = release(tap_modules_, RoleSet::all(), ModuleRole::tap, tap_name_, deadline);
  if (!stalled_) {
    const OSStatus rest = remove_source_modules(tap_name_, deadline);
    status = status == kAudioHardwareNoError ? rest : status;
  }
  tap_doomed_ = stalled_;
  tap_modules_.forget();  // what is left is named as the tap: removed by name later
  return status;
}

OSStatus PulseAudioSystem::create_aggregate_device(const Dictionary& description,
                                                   AudioObjectID* out_device) {
  std::unique_ptr<OutputFollower> retired;  // destroyed after the lock is released
  std::lock_guard guard(mutex_);
  *out_device = kAudioObjectUnknown;
  // Whatever device was followed before is replaced below, its echo canceller first.
  retired = stop_following();

  const std::string* uid = string_value(description, kAudioAggregateDeviceUIDKey);
  const std::string* name = string_value(description, kAudioAggregateDeviceNameKey);
  const std::string* tap = first_entry_uid(description, kAudioAggregateDeviceTapListKey);
  const std::string* mic = first_entry_uid(description, kAudioAggregateDeviceSubDeviceListKey);
  if (uid == nullptr || name == nullptr || tap == nullptr) {
    return failed(kBadDescription, "the device description lacks uid, name or a tap");
  }
  if (!is_plain_name(*uid) || !is_plain_name(*tap) || (mic != nullptr && !is_plain_name(*mic))) {
    return failed(kBadDescription, "the device description holds an unusable source name");
  }
  // No escaping of quotes or backslashes is read the same way by every server version.
  if (!is_quotable_text(*name)) {
    return failed(kBadDescription,
                  "device name refused: quotes, backslashes and control characters cannot be "
                  "passed to the sound server");
  }
  if (stalled_) {
    return not_answering();
  }
  const Deadline deadline = call_deadline();

  auto tap_source = server_.source_info(*tap, deadline);
  if (!tap_source) {
    return server_failed(kSourceInfoFailed, tap_source.error());
  }
  if (!tap_source->has_value()) {
    return failed(kSourceInfoFailed, "tap " + *tap + " is gone");
  }
  if (mic != nullptr) {
    auto mic_source = server_.source_info(*mic, deadline);
    if (!mic_source) {
      return server_failed(kSourceInfoFailed, mic_source.error());
    }
    if (!mic_source->has_value()) {
      return failed(kSourceInfoFailed, "microphone " + *mic + " is gone");
    }
  }

  // Whatever is left of an earlier device of this UID goes first, complete or not.
  if (OSStatus removed = remove_helpers(*uid, deadline); removed != kAudioHardwareNoError) {
    return removed;
  }

  DevicePlan plan;
  plan.device_uid = *uid;
  plan.device_name = *name;
  plan.tap_name = *tap;
  if (mic != nullptr) {
    plan.microphone = *mic;
  }
  plan.rate = (*tap_source)->rate;
  plan.latency_msec = options_.latency_msec;
  if (mic != nullptr) {
    const voice::EchoCancellationChoice choice =
        options_.echo_cancellation ? options_.echo_cancellation() : voice::EchoCancellationChoice{};
    if (choice.problem) {
      record("settings: " + *choice.problem);
    }
    plan.voice_stage = choice.enabled;
  }
  // PipeWire's null sink keeps the graph's clock: its mix stays at the tap's rate.
  auto server = server_.server_info(deadline);
  if (!server) {
    return server_failed(kServerInfoFailed, server.error());
  }
  const bool pulseaudio = server->server_name == "pulseaudio";
  if (pulseaudio) {
    plan.mix_rate = kSteadyMixRate;
  }
  // PulseAudio runs each sink on a clock of its own: the canceller's audio reaches the device
  // through a FIFO that runs at its pace instead (voice_pipe.hpp). PipeWire's pipe source plays
  // on the graph's clock, filling with silence, and its graph keeps every node on one clock: the
  // voice sink is the road there.
  if (pulseaudio && plan.voice_stage) {
    plan.voice_pipe = voice_pipe_path(plan.device_uid);
  }

  // PipeWire 0.3.65: a microphone that is itself a filter of the server's (a remap or loopback
  // source, as a noise suppressor is) and starts at the very moment the device joins it to the
  // output's graph can stay unscheduled for good, and the device with it: about one start in ten
  // delivered nothing under load. One that already runs when the device links it, as during a
  // call, joins safely. So the microphone is kept recording until the device is seen delivering.
  std::optional<HeldRecording> held_microphone;
  if (!pulseaudio && mic != nullptr) {
    if (OSStatus held = hold_running(*mic, deadline, &held_microphone);
        held != kAudioHardwareNoError) {
      return held;
    }
  }

  OwnedModules modules(module_host_);
  std::unique_ptr<VoiceStage> voice_stage;
  OSStatus status = kAudioHardwareNoError;
  last_fault_.reset();
  const bool wants_voice_stage = plan.voice_stage;
  for (const auto& [role, planned] : device_modules(plan)) {
    // The echo canceller joins the mix to the voice sink before the device opens the latter; one
    // that does not start leaves the device over the mix, as without it.
    if (role == ModuleRole::device && plan.voice_stage) {
      voice_stage = start_voice_stage(plan, deadline);
      if (!voice_stage) {
        plan.voice_stage = false;
        (void)modules.release({ModuleRole::voice_sink}, deadline);
      }
    }
    auto loaded =
        modules.load(role, role == ModuleRole::device ? device_module(plan) : planned, deadline);
    if (!loaded && role == ModuleRole::voice_sink && loaded.error().fault == Fault::refused) {
      record("echo canceller not started (the voice sink: " + loaded.error().detail +
             "); channel 1 carries the raw microphone");
      plan.voice_stage = false;
      continue;
    }
    if (!loaded) {
      status = server_failed(load_failed(role), loaded.error());
      break;
    }
  }
  SourceInfo device;
  if (status == kAudioHardwareNoError) {
    status = wait_for_source(*uid, deadline, &device);
  }
  if (status == kAudioHardwareNoError && pulseaudio) {
    status = restart_mix_clock(helper_names(*uid).mix, deadline);
  }
  if (status == kAudioHardwareNoError && pulseaudio && plan.voice_stage && !plan.voice_pipe) {
    status = restart_mix_clock(helper_names(*uid).voice, deadline);
  }
  if (status == kAudioHardwareNoError && !pulseaudio) {
    status = check_device_delivers(*uid);
  }
  held_microphone.reset();
  if (status != kAudioHardwareNoError) {
    voice_stage.reset();  // before its sink goes, or it would take that for a fault
    // The sweep removes every module of this UID once the server answers again.
    if (stalled_) {
      doomed_devices_.insert(*uid);
    }
    roll_back(modules, deadline);
    return status;
  }
  *out_device = add(Object{Kind::source, *uid, true});
  const bool voice_off = mic != nullptr && !wants_voice_stage;
  if (voice_off) {
    record("echo canceller off (the user's settings): channel 1 carries the raw microphone");
  }
  live_.emplace(
      LiveDevice{plan, std::move(modules), !pulseaudio, std::move(voice_stage), voice_off});
  if (options_.follow_default_output) {
    follower_ = std::make_unique<OutputFollower>(
        options_.application_name, [this] { return follow_default_output(); }, deadline);
  }
  return kAudioHardwareNoError;
}

// PulseAudio's null sink, loaded with nothing on it, renders its longest block (two seconds) ahead
// at once; the loopbacks' low latency then shortens its blocks, but the rewind they ask for
// reaches back only one new block, and the sink sleeps out the rest. Until it wakes, the loopbacks
// drop what they record and the device delivers nothing: a page that records at once lost its
// first two seconds. A resume starts the sink's clock at the present, with the short blocks.
OSStatus PulseAudioSystem::restart_mix_clock(const std::string& mix, Deadline deadline) {
  for (const bool suspend : {true, false}) {
    if (auto done = server_.suspend_sink(mix, suspend, deadline); !done) {
      return server_failed(kRestartMixFailed, done.error());
    }
  }
  return kAudioHardwareNoError;
}

OSStatus PulseAudioSystem::hold_running(const std::string& microphone, Deadline deadline,
                                        std::optional<HeldRecording>* out) {
  // Its first audio is waited for briefly: one that is slow to come is no reason to fail, and
  // the device's own check follows.
  constexpr auto kWarmUp = std::chrono::milliseconds(1000);
  auto held = server_.start_recording(microphone, std::min(deadline, Clock::now() + kWarmUp));
  if (!held) {
    return server_failed(kSourceInfoFailed, held.error());
  }
  out->emplace(server_, held->id);
  return kAudioHardwareNoError;
}

// A page that records through a device that delivers nothing gets no audio and no error; a
// failed start at least says so. The check has a call's time of its own: the first block of a
// graph that just started can take a while on a busy machine.
OSStatus PulseAudioSystem::check_device_delivers(const std::string& device) {
  auto delivered = server_.source_delivers(device, call_deadline());
  if (!delivered) {
    return server_failed(kDeviceSilent, delivered.error());
  }
  if (!*delivered) {
    return failed(kDeviceSilent, "device " + device + " delivered no audio in time");
  }
  return kAudioHardwareNoError;
}

OSStatus PulseAudioSystem::destroy_aggregate_device(AudioObjectID device) {
  std::unique_ptr<OutputFollower> follower;  // destroyed after the lock is released
  std::lock_guard guard(mutex_);
  const Object* object = find(device);
  if (object == nullptr || object->kind != Kind::source) {
    return failed(kAudioHardwareBadObjectError, "no such device");
  }
  // Only devices of our making: a microphone is never unloaded.
  if (!object->built && object->name != options_.capture_uid) {
    return failed(kAudioHardwareIllegalOperationError,
                  "source " + object->name + " is not an aggregate device");
  }
  const std::string uid = object->name;
  objects_.erase(device);
  std::optional<LiveDevice> live;
  if (live_ && live_->plan.device_uid == uid) {
    live.emplace(std::move(*live_));
    follower = stop_following();
    live->voice_stage.reset();  // before its streams' sink and source go
  }
  if (stalled_) {
    doomed_devices_.insert(uid);
    if (live) {
      live->modules.forget();
    }
    return not_answering();
  }
  // The device's own modules newest first, then whatever else carries its UID: one of a run that
  // died, a load that was not seen done, one whose unload the server refused just now.
  const Deadline deadline = call_deadline();
  OSStatus status = live ? release(live->modules, RoleSet::all(), ModuleRole::device, uid, deadline)
                         : kAudioHardwareNoError;
  if (!stalled_) {
    const OSStatus rest = remove_helpers(uid, deadline);
    status = status == kAudioHardwareNoError ? rest : status;
  }
  if (stalled_) {
    doomed_devices_.insert(uid);
  }
  if (live) {
    live->modules.forget();  // what is left carries the UID: removed by name later
  }
  return status;
}

}  // namespace pemvira::audio::pulse
