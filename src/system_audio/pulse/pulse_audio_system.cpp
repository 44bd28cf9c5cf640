#include "system_audio/pulse/pulse_audio_system.hpp"

#include <pulse/sample.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "system_audio/capture_log.hpp"
#include "system_audio/pulse/module_arguments.hpp"
#include "system_audio/pulse/pulse_status.hpp"
#include "system_audio/pulse/voice_pipe.hpp"
#include "system_audio/voice/echo_canceller.hpp"

namespace pemvira::audio::pulse {
namespace {

constexpr auto kPollStep = std::chrono::milliseconds(50);
// Clean-up after a failed build gets at least this long, even when the call's own time is spent.
constexpr auto kRollbackTime = std::chrono::milliseconds(1000);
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

template <typename T>
void put(void* data, std::size_t offset, T value) {
  std::memcpy(static_cast<unsigned char*>(data) + offset, &value, sizeof value);
}

// The load-failure status of each module of the device, in build order.
OSStatus load_status(const ModuleLoad& load, bool with_mic, std::size_t position) {
  if (load.module == "module-null-sink") {
    return kLoadMixFailed;
  }
  if (load.module == "module-loopback") {
    return (with_mic && position == 2) ? kLoadMicLoopbackFailed : kLoadTapLoopbackFailed;
  }
  return position == 0 && with_mic ? kLoadMicStageFailed : kLoadDeviceFailed;
}

}  // namespace

PulseAudioSystem::PulseAudioSystem(PulseOptions options)
    : options_(std::move(options)),
      tap_name_(tap_source_name(options_.capture_uid)),
      server_(options_.application_name),
      listeners_(options_.application_name) {}

PulseAudioSystem::~PulseAudioSystem() {
  std::unique_ptr<OutputFollower> follower;
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
    follower = stop_following();
  }
  follower.reset();
  if (sweeper_.joinable()) {
    sweeper_.join();
  }
}

std::string PulseAudioSystem::last_failure() const {
  std::lock_guard guard(mutex_);
  return last_failure_;
}

VoiceStageState PulseAudioSystem::voice_stage_state() const {
  std::lock_guard guard(mutex_);
  if (!live_plan_ || !live_plan_->microphone) {
    return VoiceStageState::none;
  }
  if (voice_stage_) {
    return voice_stage_->state();
  }
  return voice_off_ ? VoiceStageState::off : VoiceStageState::raw;
}

bool PulseAudioSystem::waiting_for_server() const {
  std::lock_guard guard(mutex_);
  return stalled_;
}

Deadline PulseAudioSystem::call_deadline() const {
  return Clock::now() + options_.call_bound;
}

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

const PulseAudioSystem::Object* PulseAudioSystem::find(AudioObjectID id) const {
  const auto it = objects_.find(id);
  return it != objects_.end() ? &it->second : nullptr;
}

AudioObjectID PulseAudioSystem::add(Object object) {
  const AudioObjectID id = next_id_++;
  objects_.emplace(id, std::move(object));
  return id;
}

AudioObjectID PulseAudioSystem::id_for_source(const std::string& name) {
  for (const auto& [id, object] : objects_) {
    if (object.kind == Kind::source && object.name == name) {
      return id;
    }
  }
  return add(Object{Kind::source, name});
}

OSStatus PulseAudioSystem::wait_for_source(const std::string& name, Deadline deadline,
                                           SourceInfo* out) {
  for (;;) {
    auto info = server_.source_info(name, deadline);
    if (!info) {
      return server_failed(kSourceInfoFailed, info.error());
    }
    if (info->has_value()) {
      if (out != nullptr) {
        *out = **info;
      }
      return kAudioHardwareNoError;
    }
    if (Clock::now() + kPollStep > deadline) {
      return failed(kSourceNotVisible, "source " + name + " did not appear after loading");
    }
    std::this_thread::sleep_for(kPollStep);
  }
}

OSStatus PulseAudioSystem::wait_for_source_gone(const std::string& name, Deadline deadline) {
  for (;;) {
    auto info = server_.source_info(name, deadline);
    if (!info) {
      return server_failed(kSourceInfoFailed, info.error());
    }
    if (!info->has_value()) {
      return kAudioHardwareNoError;
    }
    if (Clock::now() + kPollStep > deadline) {
      return failed(kUnloadFailed, "source " + name + " is still there after its removal");
    }
    std::this_thread::sleep_for(kPollStep);
  }
}

OSStatus PulseAudioSystem::remove_source_modules(const std::string& name, Deadline deadline) {
  auto modules = server_.modules(deadline);
  if (!modules) {
    return server_failed(kModuleListFailed, modules.error());
  }
  OSStatus status = kAudioHardwareNoError;
  bool unloaded_any = false;
  for (const ModuleInfo& module : *modules) {
    if (has_argument(module.arguments, "source_name", name)) {
      if (auto unloaded = server_.unload_module(module.index, deadline); !unloaded) {
        status = server_failed(kUnloadFailed, unloaded.error());
      } else {
        unloaded_any = true;
      }
    }
  }
  // The server answers an unload before the source has left (PulseAudio defers it, PipeWire
  // tears the node down later): a source loaded under the same name meanwhile would be renamed
  // or taken for the old one.
  if (status == kAudioHardwareNoError && unloaded_any) {
    status = wait_for_source_gone(name, deadline);
  }
  return status;
}

OSStatus PulseAudioSystem::remove_helpers(const std::string& uid, Deadline deadline) {
  auto modules = server_.modules(deadline);
  if (!modules) {
    return server_failed(kModuleListFailed, modules.error());
  }
  auto device = server_.source_info(uid, deadline);
  if (!device) {
    return server_failed(kSourceInfoFailed, device.error());
  }
  std::optional<std::uint32_t> keep;
  if (live_tap_) {
    auto tap = server_.source_info(tap_name_, deadline);
    if (!tap) {
      return server_failed(kSourceInfoFailed, tap.error());
    }
    if (tap->has_value()) {
      keep = (*tap)->owner_module;
    }
  }

  // Device first, then loopbacks, the mix, and the remaining stages. Nothing relies on the
  // server's own cascades: on PipeWire a device whose mix vanished is relinked to the speakers.
  std::array<std::vector<std::uint32_t>, 4> order;
  for (const ModuleInfo& module : *modules) {
    const bool owns_device = device->has_value() && (*device)->owner_module == module.index;
    if (module.index == keep || (!owns_device && !carries_name(module.arguments, uid))) {
      continue;
    }
    if (owns_device || has_argument(module.arguments, "source_name", uid)) {
      order[0].push_back(module.index);
    } else if (module.name == "module-loopback") {
      order[1].push_back(module.index);
    } else if (module.name == "module-null-sink") {
      order[2].push_back(module.index);
    } else {
      order[3].push_back(module.index);
    }
  }
  OSStatus status = kAudioHardwareNoError;
  for (const auto& group : order) {
    for (std::uint32_t index : group) {
      if (auto unloaded = server_.unload_module(index, deadline); !unloaded) {
        status = server_failed(kUnloadFailed, unloaded.error());
      }
    }
  }
  // The next device takes the same name (see remove_source_modules).
  if (status == kAudioHardwareNoError && !order[0].empty()) {
    status = wait_for_source_gone(uid, deadline);
  }
  return status;
}

std::unique_ptr<OutputFollower> PulseAudioSystem::stop_following() {
  live_plan_.reset();
  return std::move(follower_);
}

bool PulseAudioSystem::start_voice_stage(const DevicePlan& plan, Deadline deadline) {
  voice_stage_.reset();
  const HelperNames names = helper_names(plan.device_uid);
  VoiceStagePlan stage;
  stage.application_name = options_.application_name;
  stage.microphone = names.mic_stage;
  stage.reference = plan.tap_name;
  stage.voice_sink = names.voice;
  stage.voice_pipe = plan.voice_pipe;
  stage.voice_source = voice_source(plan);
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
    return false;
  }
  voice_stage_ = std::move(*started);
  return true;
}

void PulseAudioSystem::voice_path_changed(std::optional<VoiceStage::Side> replaced) {
  if (voice_stage_) {
    if (replaced) {
      voice_stage_->source_replaced(*replaced);
    }
    voice_stage_->reset_canceller();
  }
}

bool PulseAudioSystem::follow_default_output() {
  std::lock_guard guard(mutex_);
  if (!follower_ || !live_plan_) {
    return true;  // stopped meanwhile
  }
  // Not answering: the sweep ends the stall, and the follower looks again meanwhile.
  if (stalled_) {
    return false;
  }
  const Deadline deadline = call_deadline();
  auto server = server_.server_info(deadline);
  if (!server) {
    (void)server_failed(kServerInfoFailed, server.error());
    return false;
  }
  if (server->default_sink.empty()) {
    return true;  // no output at all: the one that comes brings an event
  }
  auto sink = server_.sink_info(server->default_sink, deadline);
  if (!sink) {
    (void)server_failed(kSinkInfoFailed, sink.error());
    return false;
  }
  // A default that vanished meanwhile: the change that follows brings the next one.
  if (!sink->has_value() || !is_plain_name((*sink)->monitor_source)) {
    return true;
  }
  const std::string& monitor = (*sink)->monitor_source;
  const std::string& tap_name = live_plan_->tap_name;

  auto tap = server_.source_info(tap_name, deadline);
  if (!tap) {
    (void)server_failed(kSourceInfoFailed, tap.error());
    return false;
  }
  if (tap->has_value()) {
    if (!move_tap(**tap, monitor, deadline)) {
      voice_path_changed();  // the echo now comes from another output
      return false;
    }
  } else {
    // The output under the tap went, and took the tap along: a new one on the new default.
    const ModuleLoad load = tap_module(tap_name, monitor);
    auto index = server_.load_module(load.module, load.arguments, deadline);
    if (!index) {
      (void)server_failed(kLoadTapFailed, index.error());
      return false;
    }
    if (wait_for_source(tap_name, deadline, nullptr) != kAudioHardwareNoError) {
      return false;
    }
    voice_path_changed(VoiceStage::Side::reference);
  }
  return tap_carried_into_mix(deadline);
}

// The tap's loopback into the mix goes with the tap on PulseAudio, and a load of it can fail
// after the tap's own succeeded: checked on every follow, so that a later one adds it back.
bool PulseAudioSystem::tap_carried_into_mix(Deadline deadline) {
  auto modules = server_.modules(deadline);
  if (!modules) {
    (void)server_failed(kModuleListFailed, modules.error());
    return false;
  }
  const std::string& tap_name = live_plan_->tap_name;
  const bool carried = std::ranges::any_of(*modules, [&](const ModuleInfo& module) {
    return module.name == "module-loopback" && has_argument(module.arguments, "source", tap_name);
  });
  if (!carried) {
    const ModuleLoad loopback = tap_loopback_module(*live_plan_);
    if (auto loaded = server_.load_module(loopback.module, loopback.arguments, deadline); !loaded) {
      (void)server_failed(kLoadTapLoopbackFailed, loaded.error());
      return false;
    }
  }
  return true;
}

bool PulseAudioSystem::move_tap(const SourceInfo& tap, const std::string& monitor,
                                Deadline deadline) {
  auto target = server_.source_info(monitor, deadline);
  auto outputs = server_.source_outputs(deadline);
  if (!target || !outputs) {
    (void)server_failed(kSourceInfoFailed, !target ? target.error() : outputs.error());
    return false;
  }
  if (!target->has_value()) {
    return true;  // the output went meanwhile: its removal brings an event
  }
  // The tap's own stream: the one its module records the output's monitor with.
  bool in_place = true;
  for (const SourceOutputInfo& output : *outputs) {
    if (output.owner_module == tap.owner_module && output.source != (*target)->index) {
      in_place = false;
      if (auto moved = server_.move_source_output(output.index, monitor, deadline); !moved) {
        (void)server_failed(kSourceInfoFailed, moved.error());
      }
    }
  }
  return in_place;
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

  const ModuleLoad load = tap_module(tap_name_, (*sink)->monitor_source);
  last_fault_.reset();
  auto index = server_.load_module(load.module, load.arguments, deadline);
  OSStatus status = index ? wait_for_source(tap_name_, deadline, nullptr)
                          : server_failed(kLoadTapFailed, index.error());
  if (status != kAudioHardwareNoError) {
    // A load that timed out may still have happened: the sweep removes the tap by its name.
    if (stalled_) {
      tap_doomed_ = true;
    } else if (index) {
      (void)server_.unload_module(*index, std::max(deadline, Clock::now() + kRollbackTime));
    }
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
    return not_answering();
  }
  const OSStatus status = remove_source_modules(tap_name_, call_deadline());
  tap_doomed_ = stalled_;
  return status;
}

OSStatus PulseAudioSystem::create_aggregate_device(const Dictionary& description,
                                                   AudioObjectID* out_device) {
  std::unique_ptr<OutputFollower> retired;  // destroyed after the lock is released
  std::lock_guard guard(mutex_);
  *out_device = kAudioObjectUnknown;
  // Whatever device was followed before is replaced below, its echo canceller first.
  retired = stop_following();
  voice_stage_.reset();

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
  const std::vector<ModuleLoad> loads = device_modules(plan);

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

  std::vector<std::uint32_t> loaded;
  OSStatus status = kAudioHardwareNoError;
  last_fault_.reset();
  const bool wants_voice_stage = plan.voice_stage;
  for (std::size_t i = 0; i < loads.size() && status == kAudioHardwareNoError; ++i) {
    const bool is_device = i + 1 == loads.size();
    const bool is_voice_sink = plan.voice_stage && i + 2 == loads.size();
    // The echo canceller joins the mix to the voice sink before the device opens the latter; one
    // that does not start leaves the device over the mix, as without it.
    if (is_device && plan.voice_stage && !start_voice_stage(plan, deadline)) {
      plan.voice_stage = false;
      if (auto unloaded = server_.unload_module(loaded.back(), deadline); unloaded) {
        loaded.pop_back();
      }
    }
    const ModuleLoad load = is_device ? device_module(plan) : loads[i];
    auto index = server_.load_module(load.module, load.arguments, deadline);
    if (!index && is_voice_sink && index.error().fault == Fault::refused) {
      record("echo canceller not started (the voice sink: " + index.error().detail +
             "); channel 1 carries the raw microphone");
      plan.voice_stage = false;
      continue;
    }
    if (!index) {
      status = server_failed(load_status(load, mic != nullptr, i), index.error());
    } else {
      loaded.push_back(*index);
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
    voice_stage_.reset();  // before its sink goes, or it would take that for a fault
    // Undo this build, newest first, while the server answers. One that stopped answering is
    // left to the sweep, which removes every module of this UID once it answers again (a load
    // that timed out may still have happened). One that is gone took the modules along.
    if (stalled_) {
      doomed_devices_.insert(*uid);
    } else if (last_fault_ != Fault::unreachable) {
      const Deadline rollback = std::max(deadline, Clock::now() + kRollbackTime);
      for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
        (void)server_.unload_module(*it, rollback);
      }
    }
    return status;
  }
  *out_device = add(Object{Kind::source, *uid, true});
  voice_off_ = mic != nullptr && !wants_voice_stage;
  if (voice_off_) {
    record("echo canceller off (the user's settings): channel 1 carries the raw microphone");
  }
  live_plan_ = plan;
  live_on_pipewire_ = !pulseaudio;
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
  if (live_plan_ && live_plan_->device_uid == uid) {
    follower = stop_following();
  }
  voice_stage_.reset();  // before its streams' sink and source go
  if (stalled_) {
    doomed_devices_.insert(uid);
    return not_answering();
  }
  const OSStatus status = remove_helpers(uid, call_deadline());
  if (stalled_) {
    doomed_devices_.insert(uid);
  }
  return status;
}

OSStatus PulseAudioSystem::get_property_data_size(AudioObjectID object,
                                                  const AudioObjectPropertyAddress& address,
                                                  std::uint32_t* out_size) {
  std::uint32_t size = 0;
  switch (address.mSelector) {
    case kAudioHardwarePropertyDefaultInputDevice:
    case kAudioHardwarePropertyTranslateUIDToDevice:
      if (object != kAudioObjectSystemObject) {
        return kAudioHardwareUnknownPropertyError;
      }
      *out_size = sizeof(AudioObjectID);
      return kAudioHardwareNoError;
    case kAudioTapPropertyFormat: {
      std::lock_guard guard(mutex_);
      const Object* tap = find(object);
      if (tap == nullptr || tap->kind != Kind::tap) {
        return failed(kAudioHardwareBadObjectError, "no such tap");
      }
      *out_size = kAudioStreamBasicDescriptionSize;
      return kAudioHardwareNoError;
    }
    case kAudioDevicePropertyStreamConfiguration: {
      std::lock_guard guard(mutex_);
      const Object* device = find(object);
      if (device == nullptr || device->kind != Kind::source) {
        return failed(kAudioHardwareBadObjectError, "no such device");
      }
      if (stalled_) {
        return not_answering();
      }
      const OSStatus status = read_stream_configuration(*device, address.mScope, &size, nullptr);
      if (status == kAudioHardwareNoError) {
        *out_size = size;
      }
      return status;
    }
    default:
      return kAudioHardwareUnknownPropertyError;
  }
}

OSStatus PulseAudioSystem::get_property_data(AudioObjectID object,
                                             const AudioObjectPropertyAddress& address,
                                             const std::optional<std::string>& qualifier,
                                             std::uint32_t* io_size, void* out_data) {
  std::lock_guard guard(mutex_);
  if (stalled_) {
    return not_answering();
  }
  switch (address.mSelector) {
    case kAudioHardwarePropertyDefaultInputDevice:
    case kAudioHardwarePropertyTranslateUIDToDevice: {
      if (object != kAudioObjectSystemObject) {
        return kAudioHardwareUnknownPropertyError;
      }
      if (*io_size < sizeof(AudioObjectID)) {
        return kAudioHardwareBadPropertySizeError;
      }
      AudioObjectID id = kAudioObjectUnknown;
      OSStatus status = kAudioHardwareNoError;
      if (address.mSelector == kAudioHardwarePropertyDefaultInputDevice) {
        status = read_default_input(&id);
      } else if (!qualifier) {
        return kAudioHardwareIllegalOperationError;
      } else {
        status = read_translated_uid(*qualifier, &id);
      }
      if (status == kAudioHardwareNoError) {
        put(out_data, 0, id);
        *io_size = sizeof(AudioObjectID);
      }
      return status;
    }
    case kAudioTapPropertyFormat: {
      const Object* tap = find(object);
      if (tap == nullptr || tap->kind != Kind::tap) {
        return failed(kAudioHardwareBadObjectError, "no such tap");
      }
      return read_tap_format(*tap, io_size, out_data);
    }
    case kAudioDevicePropertyStreamConfiguration: {
      const Object* device = find(object);
      if (device == nullptr || device->kind != Kind::source) {
        return failed(kAudioHardwareBadObjectError, "no such device");
      }
      return read_stream_configuration(*device, address.mScope, io_size, out_data);
    }
    default:
      return kAudioHardwareUnknownPropertyError;
  }
}

StringProperty PulseAudioSystem::get_string_property(AudioObjectID object,
                                                     const AudioObjectPropertyAddress& address) {
  std::lock_guard guard(mutex_);
  const Object* found = find(object);
  const Kind wanted = address.mSelector == kAudioTapPropertyUID ? Kind::tap : Kind::source;
  if (address.mSelector != kAudioTapPropertyUID &&
      address.mSelector != kAudioDevicePropertyDeviceUID) {
    return {kAudioHardwareUnknownPropertyError, std::nullopt};
  }
  if (found == nullptr || found->kind != wanted) {
    return {failed(kAudioHardwareBadObjectError, "no such object"), std::nullopt};
  }
  if (stalled_) {
    return {not_answering(), std::nullopt};
  }
  // The name is ours to know, but a UID is only read for an object that still exists.
  auto info = server_.source_info(found->name, call_deadline());
  if (!info) {
    return {server_failed(kSourceInfoFailed, info.error()), std::nullopt};
  }
  if (!info->has_value()) {
    return {failed(kAudioHardwareBadObjectError, "source " + found->name + " is gone"),
            std::nullopt};
  }
  return {kAudioHardwareNoError, found->name};
}

OSStatus PulseAudioSystem::read_default_input(AudioObjectID* out) {
  const Deadline deadline = call_deadline();
  auto server = server_.server_info(deadline);
  if (!server) {
    return server_failed(kServerInfoFailed, server.error());
  }
  const std::string& name = server->default_source;
  // Without a microphone the server makes one of our own sources its default while it exists;
  // that, like a monitor, is no microphone. Nor is a source whose name could not be passed in
  // module arguments: the device is then built without one.
  if (!is_plain_name(name) || name.starts_with(options_.capture_uid)) {
    *out = kAudioObjectUnknown;
    return kAudioHardwareNoError;
  }
  auto source = server_.source_info(name, deadline);
  if (!source) {
    return server_failed(kSourceInfoFailed, source.error());
  }
  if (!source->has_value() || (*source)->monitor_of_sink != ServerConnection::kNoIndex) {
    *out = kAudioObjectUnknown;
    return kAudioHardwareNoError;
  }
  *out = id_for_source(name);
  return kAudioHardwareNoError;
}

OSStatus PulseAudioSystem::read_translated_uid(const std::string& uid, AudioObjectID* out) {
  auto source = server_.source_info(uid, call_deadline());
  if (!source) {
    return server_failed(kSourceInfoFailed, source.error());
  }
  *out = source->has_value() ? id_for_source(uid) : kAudioObjectUnknown;
  return kAudioHardwareNoError;
}

OSStatus PulseAudioSystem::read_stream_configuration(const Object& device, PropertyScope scope,
                                                     std::uint32_t* io_size, void* out_data) {
  if (scope != kAudioObjectPropertyScopeInput && scope != kAudioObjectPropertyScopeGlobal) {
    return kAudioHardwareUnknownPropertyError;
  }
  auto info = server_.source_info(device.name, call_deadline());
  if (!info) {
    return server_failed(kSourceInfoFailed, info.error());
  }
  if (!info->has_value()) {
    return failed(kAudioHardwareBadObjectError, "source " + device.name + " is gone");
  }
  // An AudioBufferList of one buffer: a source is one interleaved stream.
  constexpr std::uint32_t kSize = kBufferListFirstBufferOffset + kAudioBufferSize;
  if (out_data == nullptr) {
    *io_size = kSize;
    return kAudioHardwareNoError;
  }
  if (*io_size < kSize) {
    return kAudioHardwareBadPropertySizeError;
  }
  std::memset(out_data, 0, kSize);
  put<std::uint32_t>(out_data, 0, 1);
  put<std::uint32_t>(out_data, kBufferListFirstBufferOffset, (*info)->channels);
  *io_size = kSize;
  return kAudioHardwareNoError;
}

OSStatus PulseAudioSystem::read_tap_format(const Object& tap, std::uint32_t* io_size,
                                           void* out_data) {
  if (*io_size < kAudioStreamBasicDescriptionSize) {
    return kAudioHardwareBadPropertySizeError;
  }
  auto info = server_.source_info(tap.name, call_deadline());
  if (!info) {
    return server_failed(kSourceInfoFailed, info.error());
  }
  if (!info->has_value()) {
    return failed(kAudioHardwareBadObjectError, "tap " + tap.name + " is gone");
  }
  const SourceInfo& source = **info;
  const auto format = static_cast<pa_sample_format_t>(source.sample_format);
  const bool is_float = format == PA_SAMPLE_FLOAT32LE || format == PA_SAMPLE_FLOAT32BE;
  const bool big_endian = format == PA_SAMPLE_S16BE || format == PA_SAMPLE_FLOAT32BE ||
                          format == PA_SAMPLE_S32BE || format == PA_SAMPLE_S24BE ||
                          format == PA_SAMPLE_S24_32BE;
  const std::uint32_t bytes = pa_sample_format_valid(format) != 0
                                  ? static_cast<std::uint32_t>(pa_sample_size_of_format(format))
                                  : 0;
  // AudioStreamBasicDescription: mSampleRate, mFormatID 'lpcm', mFormatFlags (IsFloat 1,
  // IsBigEndian 2, IsSignedInteger 4, IsPacked 8), bytes per packet, frames per packet, bytes per
  // frame, channels per frame, bits per channel, reserved.
  const std::uint32_t flags = (is_float ? 1u : 4u) | (big_endian ? 2u : 0u) | 8u;
  const std::uint32_t frame = bytes * source.channels;
  std::memset(out_data, 0, kAudioStreamBasicDescriptionSize);
  put<double>(out_data, kAsbdSampleRateOffset, static_cast<double>(source.rate));
  put<std::uint32_t>(out_data, 8, four_cc("lpcm"));
  put<std::uint32_t>(out_data, 12, flags);
  put<std::uint32_t>(out_data, 16, frame);
  put<std::uint32_t>(out_data, 20, 1);
  put<std::uint32_t>(out_data, 24, frame);
  put<std::uint32_t>(out_data, kAsbdChannelsPerFrameOffset, source.channels);
  put<std::uint32_t>(out_data, 32, bytes * 8);
  *io_size = kAudioStreamBasicDescriptionSize;
  return kAudioHardwareNoError;
}

}  // namespace pemvira::audio::pulse
