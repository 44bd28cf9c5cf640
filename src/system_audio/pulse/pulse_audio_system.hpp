// The audio-system boundary over the Linux sound server (PulseAudio, or PipeWire's PulseAudio
// server), through libpulse.
//
// Core Audio's objects map onto server modules and sources:
// - the process tap is a mono mix of the default sink's monitor (a remap source, hidden from
//   device lists as a monitor); its UID is its source name, its format the source's rate and one
//   channel;
// - the aggregate device is an input source named by the description's UID: the microphone mixed
//   to mono on channel 1 and the tap on channel 2, joined in a null sink by two loopbacks; with no
//   microphone, the tap's channel alone;
// - a device's UID is its source name; the default input device is the server's default source
//   unless that is one of our own sources or a monitor.
//
// While a device is live, its tap follows the server's default output: on a change the tap's
// stream moves to the new output's monitor, and when the output disappears and takes the tap
// along (PulseAudio does), the tap and its loopback are built again on the new default. The
// device itself, and so the page's open track, stays.
//
// The device's microphone side can be replaced while it is live, as an aggregate device's
// sub-device list can (kAudioAggregateDevicePropertyFullSubDeviceList): the mono stage and the
// loopback of the old microphone go, those of the new one come; with an empty list the
// microphone's channel carries silence. Listeners on the system object's default input and device
// list are woken by the server's events (microphone_stage.cpp, system_listeners.hpp).
//
// A device with a microphone carries it through an echo canceller (voice_stage.hpp) unless the
// user turned that off: channel 1 then holds the local voice without the system output that the
// microphone picked up from the speakers. The canceller learns afresh when the output or the
// microphone changes.
//
// The live device's modules are held by role (live_device.hpp, owned_modules.hpp) and released
// in the reverse order of the build. Every helper module also carries the device's UID in its
// arguments, so destroying a device, or one left by a run that died, removes all of them. Object
// IDs are this adapter's own (never 0); module numbers are not used as IDs, since they can be 0
// and PipeWire reuses them. What the caller did not destroy when the adapter goes stays on the
// server, as after a crash, for the next start to remove.
//
// The adapter's work is spread by job: the Core Audio calls and properties
// (pulse_audio_system.cpp), building and removing the tap and the device (device_build.cpp), the
// removal of modules and the waits for sources (module_removal.cpp), a server that stops
// answering (server_stall.cpp), the tap following the output (output_following.cpp), the
// microphone's side (microphone_stage.cpp).
//
// Nothing connects to the server before the first call. Each call is bounded (about two seconds
// by default); a server that does not answer in time is a failed status, and so is every later
// call until the server answers again: a background sweep keeps asking it, and once it answers
// removes what the failed calls built or were asked to remove.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "system_audio/audio_system.hpp"
#include "system_audio/pulse/live_device.hpp"
#include "system_audio/pulse/module_arguments.hpp"
#include "system_audio/pulse/module_host.hpp"
#include "system_audio/pulse/output_follower.hpp"
#include "system_audio/pulse/owned_modules.hpp"
#include "system_audio/pulse/server_connection.hpp"
#include "system_audio/pulse/system_listeners.hpp"
#include "system_audio/pulse/voice_stage.hpp"
#include "system_audio/voice/voice_setting.hpp"

namespace pemvira::audio::pulse {

struct PulseOptions {
  std::string application_name = "PEMVIRA desktop";
  // The fixed UID the tap's name derives from; the device's UID comes from its description.
  std::string capture_uid = "jp.pemvira.desktop.meeting-capture";
  // Target delay of each loopback into the device.
  unsigned latency_msec = 60;
  // The longest any one call waits for the server.
  std::chrono::milliseconds call_bound{2000};
  // While a device is live, keep its tap on the default output (off only to measure what
  // following costs).
  bool follow_default_output = true;
  // Whether the device's microphone channel goes through the echo canceller, asked at each build
  // of a device with a microphone: by default the user's settings file (voice_setting.hpp).
  std::function<voice::EchoCancellationChoice()> echo_cancellation = voice::user_echo_cancellation;
  // Runs on the echo canceller's audio thread before each piece of audio, and before each move of
  // the device's stream between the canceller and the mix (see VoiceStagePlan).
  std::function<void()> before_voice_audio;
  std::function<bool()> before_voice_move;
};

class PulseAudioSystem final : public AudioSystem {
 public:
  explicit PulseAudioSystem(PulseOptions options = {});
  // Waits for a background sweep to end (at most about a second).
  ~PulseAudioSystem() override;
  PulseAudioSystem(const PulseAudioSystem&) = delete;
  PulseAudioSystem& operator=(const PulseAudioSystem&) = delete;

  OSStatus create_process_tap(const TapDescription& description, AudioObjectID* out_tap) override;
  OSStatus destroy_process_tap(AudioObjectID tap) override;
  OSStatus create_aggregate_device(const Dictionary& description,
                                   AudioObjectID* out_device) override;
  OSStatus destroy_aggregate_device(AudioObjectID device) override;
  OSStatus get_property_data_size(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                  std::uint32_t* out_size) override;
  OSStatus get_property_data(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             const std::optional<std::string>& qualifier, std::uint32_t* io_size,
                             void* out_data) override;
  StringProperty get_string_property(AudioObjectID object,
                                     const AudioObjectPropertyAddress& address) override;

  StringListProperty get_string_list_property(AudioObjectID object,
                                              const AudioObjectPropertyAddress& address) override;
  OSStatus set_string_list_property(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                    const std::vector<std::string>& values) override;
  OSStatus set_string_property(AudioObjectID object, const AudioObjectPropertyAddress& address,
                               const std::string& value) override;
  OSStatus add_property_listener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 std::shared_ptr<const PropertyListener> listener) override;
  OSStatus remove_property_listener(
      AudioObjectID object, const AudioObjectPropertyAddress& address,
      const std::shared_ptr<const PropertyListener>& listener) override;

  // What the most recent failed call ran into (English, for the log); empty before any failure.
  std::string last_failure() const override;
  // True from a request that timed out until the server answers again; meanwhile every call
  // fails at once with kAudioHardwareNotRunningError.
  bool waiting_for_server() const;
  VoiceStageState voice_stage_state() const;

 private:
  // Clean-up after a failed build gets at least this long, even when the call's own time is spent.
  static constexpr auto kRollbackTime = std::chrono::milliseconds(1000);
  // How often a source the server is publishing or taking down is looked for.
  static constexpr auto kPollStep = std::chrono::milliseconds(50);

  enum class Kind { tap, source };
  struct Object {
    Kind kind;
    std::string name;    // the source name: the object's UID
    bool built = false;  // a device this adapter built
  };

  Deadline call_deadline() const;
  OSStatus failed(OSStatus status, const Failure& failure);
  OSStatus failed(OSStatus status, std::string detail);
  OSStatus server_failed(OSStatus status, const Failure& failure);
  // The answer of every call while the server is not answering.
  OSStatus not_answering();
  void begin_stall(const std::string& reason);
  // The background sweep: asks the server on a fresh connection until it answers (or is gone),
  // then removes what waits for removal and ends the stall.
  void sweep_until_answered();
  // False when the server stopped answering again.
  bool remove_doomed(Deadline deadline);
  // Brings the live tap onto the default output's monitor (the follower's work). False while
  // that is not seen done: the follower looks again shortly.
  bool follow_default_output();
  // True when the tap's stream already records `monitor`; otherwise asks the server to move it
  // there, which it does in its own time (PipeWire's session manager relinks it).
  bool move_tap(const SourceInfo& tap, const std::string& monitor, Deadline deadline);
  // Suspends and resumes the mix, so that it renders from now on in short blocks.
  OSStatus restart_mix_clock(const std::string& mix, Deadline deadline);
  // Starts a recording of `microphone` that runs until `*out` is reset.
  OSStatus hold_running(const std::string& microphone, Deadline deadline,
                        std::optional<HeldRecording>* out);
  // Fails with kDeviceSilent when a recording of the device gets no audio in time.
  OSStatus check_device_delivers(const std::string& device);
  // True when a loopback carries the live tap into the mix; otherwise loads one.
  bool tap_carried_into_mix(Deadline deadline);
  // Stops following and lets go of the live device, whose modules stay on the server (they are
  // removed by name when their UID is next built or destroyed); the caller destroys the follower
  // once it no longer holds mutex_.
  std::unique_ptr<OutputFollower> stop_following();
  // Starts the echo canceller between the mix and the voice sink of `plan`. Null when it did not
  // start (the capture log says why): the device is then built over the mix.
  std::unique_ptr<VoiceStage> start_voice_stage(const DevicePlan& plan, Deadline deadline);
  // Tells the live echo canceller that the echo path changed, and which source it records was
  // built anew, if one was.
  void voice_path_changed(std::optional<VoiceStage::Side> replaced = std::nullopt);
  const Object* find(AudioObjectID id) const;
  AudioObjectID add(Object object);
  AudioObjectID id_for_source(const std::string& name);

  // The source, polled until it appears or the deadline passes (a just-loaded source can take a
  // moment to show up on PipeWire).
  OSStatus wait_for_source(const std::string& name, Deadline deadline, SourceInfo* out);
  // Until no source has `name` any more, or the deadline.
  OSStatus wait_for_source_gone(const std::string& name, Deadline deadline);
  // Unloads every module built for `uid`, except the live tap's: the device, then the loopbacks,
  // the mix and the remaining stages.
  OSStatus remove_helpers(const std::string& uid, Deadline deadline);
  // Unloads every module whose source is named `name`.
  OSStatus remove_source_modules(const std::string& name, Deadline deadline);
  // Unloads the modules of `roles`, newest role first; when that took the module of `source_role`,
  // waits until its source `source` has left, since the next one takes the same name.
  OSStatus release(OwnedModules& modules, RoleSet roles, ModuleRole source_role,
                   const std::string& source, Deadline deadline);
  // Undoes a build that failed, newest first, while the server answers. A server that stopped
  // answering is not asked (the caller leaves the build to the sweep, which removes it by name: a
  // load that timed out may still have happened); one that is gone took the modules along.
  void roll_back(OwnedModules& modules, Deadline deadline);

  OSStatus read_default_input(AudioObjectID* out);
  OSStatus read_translated_uid(const std::string& uid, AudioObjectID* out);
  OSStatus read_stream_configuration(const Object& device, PropertyScope scope,
                                     std::uint32_t* io_size, void* out_data);
  OSStatus read_tap_format(const Object& tap, std::uint32_t* io_size, void* out_data);

  // The microphone side of the live device (microphone_stage.cpp). The live device `object`
  // names, or a failed status.
  OSStatus live_device(AudioObjectID object, const std::string** out_uid);
  // The microphone whose sound reaches the device now: its stage records from it and the
  // stage's loopback runs. Absent when nothing of a microphone is left; the stage's own name
  // when a microphone's side is left that carries no microphone.
  OSStatus carried_microphone(Deadline deadline, std::optional<std::string>* out);
  OSStatus remove_microphone_side(Deadline deadline);
  OSStatus connect_microphone(const std::string& microphone, Deadline deadline);

  PulseOptions options_;
  std::string tap_name_;
  ServerConnection server_;

  mutable std::mutex mutex_;  // one call at a time; guards the members below
  std::map<AudioObjectID, Object> objects_;
  AudioObjectID next_id_ = 0x100;  // clear of kAudioObjectUnknown and kAudioObjectSystemObject
  std::optional<AudioObjectID> live_tap_;
  ConnectionModuleHost module_host_{server_};
  OwnedModules tap_modules_{module_host_};  // the live tap's
  std::string last_failure_;
  std::optional<Fault> last_fault_;  // of the most recent request that failed

  // The stall: what the server must still be rid of once it answers again.
  bool stalled_ = false;
  std::string stall_reason_;
  bool tap_doomed_ = false;
  std::set<std::string> doomed_devices_;  // device UIDs
  bool sweeping_ = false;
  bool stopping_ = false;
  std::thread sweeper_;

  std::optional<LiveDevice> live_;  // the device this adapter built, while it is live
  std::unique_ptr<OutputFollower> follower_;
  // Declared last, so ended first: its listeners call into this object.
  SystemListeners listeners_;
};

}  // namespace pemvira::audio::pulse
