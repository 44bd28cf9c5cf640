// While a device is live, its tap follows the server's default output (the follower's work, run
// after each burst of the server's events): the tap's stream moves to the new output's monitor,
// and a tap that went with its output is built again on the new default, with its loopback into
// the mix.
#include <string>
#include <utility>

#include "system_audio/pulse/device_streams.hpp"
#include "system_audio/pulse/module_arguments.hpp"
#include "system_audio/pulse/pulse_audio_system.hpp"
#include "system_audio/pulse/pulse_status.hpp"

namespace pemvira::audio::pulse {

std::unique_ptr<OutputFollower> PulseAudioSystem::stop_following() {
  if (live_) {
    live_->modules.forget();
    live_.reset();
  }
  return std::move(follower_);
}

void PulseAudioSystem::voice_path_changed(std::optional<VoiceStage::Side> replaced) {
  if (live_ && live_->voice_stage) {
    if (replaced) {
      live_->voice_stage->source_replaced(*replaced);
    }
    live_->voice_stage->reset_canceller();
  }
}

bool PulseAudioSystem::follow_default_output() {
  std::lock_guard guard(mutex_);
  if (!follower_ || !live_) {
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
  const std::string& tap_name = live_->plan.tap_name;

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
    // The output under the tap went, and took the tap along: a new one on the new default, held
    // as the live tap, which the device's tap is.
    if (auto loaded = tap_modules_.load(ModuleRole::tap, tap_module(tap_name, monitor), deadline);
        !loaded) {
      (void)server_failed(kLoadTapFailed, loaded.error());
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
  OwnedModules& modules = live_->modules;
  auto listed = modules.listed(deadline);
  if (!listed) {
    (void)server_failed(kModuleListFailed, listed.error());
    return false;
  }
  if (!listed->contains(ModuleRole::tap_loopback)) {
    if (auto loaded =
            modules.load(ModuleRole::tap_loopback, tap_loopback_module(live_->plan), deadline);
        !loaded) {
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
  const StreamMoves moves = move_streams(server_, *outputs, tap.owner_module, **target, deadline);
  for (const Failure& failure : moves.failures) {
    (void)server_failed(kSourceInfoFailed, failure);
  }
  return moves.asked == 0;
}

}  // namespace pemvira::audio::pulse
