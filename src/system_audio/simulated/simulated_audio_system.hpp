// An in-memory audio system for tests and benchmarks: input devices with UIDs and stream
// configurations, a default input that can be changed, taps with a format, aggregate devices that
// keep the description they were made from (and a sub-device list that can be replaced), property
// listeners on the system object, faults injected into any call, and a count of the live taps,
// aggregate devices and listeners so that a test can prove nothing leaked. Thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "system_audio/audio_system.hpp"

namespace pemvira::audio {

class SimulatedAudioSystem : public AudioSystem {
 public:
  enum class Call : std::uint8_t {
    create_process_tap,
    destroy_process_tap,
    create_aggregate_device,
    destroy_aggregate_device,
    get_property_data_size,
    get_property_data,
    get_string_property,
    get_string_list_property,
    set_string_list_property,
    set_string_property,
    add_property_listener,
  };
  static constexpr std::size_t kCallKinds = 11;

  struct TapFormat {
    double sample_rate = 48000;
    std::uint32_t channels = 1;
  };

  // One call as it was answered.
  struct JournalEntry {
    Call call;
    AudioObjectID object;       // the object the call was about (0 for the create calls)
    PropertySelector selector;  // 0 for calls that take no property address
    OSStatus status;
    AudioObjectID created;  // the ID a create call answered
    friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
  };

  SimulatedAudioSystem();

  // Input devices.
  AudioObjectID add_device(std::string uid, std::vector<std::uint32_t> input_stream_channels);
  // The device is unplugged: it goes, and with it the default input when it was that (Core Audio
  // would pick another; a test says which with set_default_input). Runs the listeners of the
  // device list, and of the default input when that changed.
  void remove_device(AudioObjectID device);
  // kAudioObjectUnknown for no default input. Any object may be made the default, an aggregate
  // device included. Runs the listeners of the default input, on the calling thread.
  void set_default_input(AudioObjectID device);
  // New taps report this format.
  void set_tap_format(TapFormat format);
  // The device's stream configuration is announced and delivered as its first `size` bytes only.
  void cut_stream_configuration(AudioObjectID device, std::uint32_t size);
  // Core Audio finishes destroying an aggregate device after the destroy call returns. Here a
  // destroyed aggregate device goes on answering look-ups of its UID
  // (kAudioHardwarePropertyTranslateUIDToDevice) for the next `lookups` of them, and its UID stays
  // taken meanwhile; std::nullopt: it never goes. 0 (the default): gone at once. A device on its
  // way out is no longer live.
  void set_aggregate_destruction_lag(std::optional<std::uint32_t> lookups);

  // Faults stay until clear_faults(). With a selector, only property calls for that selector are
  // affected; without one, every call of that kind.
  void fail(Call call, OSStatus status, std::optional<PropertySelector> selector = std::nullopt);
  // Status 0 with ID 0: from a create call (nothing is created), or as the device ID read by a
  // get_property_data call.
  void answer_zero_id(Call call, std::optional<PropertySelector> selector = std::nullopt);
  // Status 0 with a null string from get_string_property of `selector`.
  void answer_null_string(PropertySelector selector);
  void clear_faults();

  // Inspection.
  std::size_t live_taps() const;
  std::size_t live_aggregate_devices() const;
  std::size_t live_objects() const { return live_taps() + live_aggregate_devices(); }
  bool is_live(AudioObjectID object) const;
  std::optional<Dictionary> aggregate_description(AudioObjectID device) const;
  std::optional<Dictionary> last_aggregate_description() const;
  std::optional<TapDescription> last_tap_description() const;
  // The UIDs an aggregate device holds as sub-devices now, and its main sub-device when one was
  // set after it was built.
  std::optional<std::vector<std::string>> sub_devices(AudioObjectID device) const;
  std::optional<std::string> main_sub_device(AudioObjectID device) const;
  std::size_t live_listeners() const;
  std::uint64_t call_count(Call call) const;
  // The journal is kept only while enabled (it grows with every call).
  void keep_journal(bool keep);
  std::vector<JournalEntry> journal() const;

  // AudioSystem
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

 private:
  enum class Kind { device, tap, aggregate };
  struct Object {
    Kind kind = Kind::device;
    std::string uid{};
    std::vector<std::uint32_t> input_streams{};    // devices and aggregates
    std::optional<std::uint32_t> cut_to{};         // stream configuration cut short
    TapFormat format{};                            // taps
    Dictionary description{};                      // aggregates
    std::vector<std::string> sub_devices{};        // aggregates: the sub-device UIDs now
    std::optional<std::string> main_sub_device{};  // aggregates: set after the build
    TapDescription tap_description{};              // taps
    bool going = false;                            // destroyed, its UID still answers look-ups
    std::optional<std::uint32_t> going_for{};      // how many more (std::nullopt: forever)
  };
  enum class FaultKind { status, zero_id, null_string };
  struct Fault {
    Call call;
    std::optional<PropertySelector> selector;
    FaultKind kind;
    OSStatus status;
  };

  const Fault* fault_for(Call call, std::optional<PropertySelector> selector) const;
  std::vector<std::uint8_t> stream_configuration(const Object& object) const;
  std::optional<AudioObjectID> find_by_uid(const std::string& uid) const;
  // find_by_uid for kAudioHardwarePropertyTranslateUIDToDevice: counts the look-up against a
  // device on its way out, which goes when it has answered its last one.
  std::optional<AudioObjectID> look_up_uid(const std::string& uid);
  std::size_t count(Kind kind) const;
  void note(Call call, AudioObjectID object, PropertySelector selector, OSStatus status,
            AudioObjectID created = kAudioObjectUnknown);
  // Runs the listeners of the system object's `selectors`, outside mutex_.
  void notify(const std::vector<PropertySelector>& selectors);

  struct Listener {
    PropertySelector selector;
    std::shared_ptr<const PropertyListener> listener;
  };

  mutable std::mutex mutex_;
  std::map<AudioObjectID, Object> objects_;
  AudioObjectID next_id_ = 100;
  AudioObjectID default_input_ = kAudioObjectUnknown;
  TapFormat tap_format_;
  std::optional<std::uint32_t> destruction_lag_ = 0;
  std::vector<Fault> faults_;
  std::optional<Dictionary> last_aggregate_description_;
  std::optional<TapDescription> last_tap_description_;
  std::array<std::uint64_t, kCallKinds> call_counts_{};
  bool keep_journal_ = false;
  std::vector<JournalEntry> journal_;
  std::vector<Listener> listeners_;  // on the system object
  // Held while listeners run, so that a removal waits for a listener that is running.
  std::mutex notifying_;
};

// The bytes of an AudioBufferList with one buffer per entry of `channels` (data pointers null).
std::vector<std::uint8_t> encode_buffer_list(const std::vector<std::uint32_t>& channels);

}  // namespace pemvira::audio
