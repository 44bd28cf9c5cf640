/*
 * Keeps an in-memory table of devices, taps and aggregates and answers the platform's audio calls
 * from it with status codes, so code written against those calls can run with no hardware. An
 * answering call locks mutex_, lets a planted fault decide the outcome first, then looks in
 * objects_, and passes its status to note for the counters and the journal;
 * remove_property_listener alone skips the faults and the note. The private lookups rely on the
 * caller holding mutex_. Changes to the default input or the device list reach listeners through
 * notify, which runs them with mutex_ released and notifying_ held. A destroyed aggregate can
 * linger in the table, marked as going, until enough UID lookups have passed.
 */
#include "system_audio/simulated/simulated_audio_system.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace pemvira::audio {
namespace {

constexpr std::uint32_t kLinearPcm = four_cc("lpcm");
// In the platform's linear PCM flags bit 0 means float and bit 3 packed. The big-endian bit stays
// clear.
constexpr std::uint32_t kFloatPackedFlags = 0x1 | 0x8;

// Writes in the host's byte order. The copy through memcpy puts no alignment demand on the offset,
// but the caller must have four bytes there.
void put_u32(std::uint8_t* bytes, std::size_t offset, std::uint32_t value) {
  std::memcpy(bytes + offset, &value, sizeof value);
}

// The first entry with the key wins. The pointer leads into the dictionary itself, so it holds
// only as long as the dictionary is alive and unchanged.
const DictionaryValue* find_key(const Dictionary& dictionary, std::string_view key) {
  for (const DictionaryEntry& entry : dictionary) {
    if (entry.key == key) {
      return &entry.value;
    }
  }
  return nullptr;
}

// A missing key and a value of another type read the same: no string. What comes back is a copy,
// independent of the dictionary.
std::optional<std::string> string_at(const Dictionary& dictionary, std::string_view key) {
  const DictionaryValue* value = find_key(dictionary, key);
  if (value == nullptr || !std::holds_alternative<std::string>(*value)) {
    return std::nullopt;
  }
  return std::get<std::string>(*value);
}

// The "uid" of every entry in a list-of-entries value.
std::vector<std::string> entry_uids(const Dictionary& dictionary, std::string_view list_key) {
  // List order is kept. A missing list, or a value that is no list, gives an empty result, and an
  // entry without a string uid is skipped, so the result can be shorter than the list.
  std::vector<std::string> uids;
  const DictionaryValue* value = find_key(dictionary, list_key);
  if (value == nullptr || !std::holds_alternative<std::vector<Dictionary>>(*value)) {
    return uids;
  }
  for (const Dictionary& entry : std::get<std::vector<Dictionary>>(*value)) {
    if (auto uid = string_at(entry, "uid")) {
      uids.push_back(std::move(*uid));
    }
  }
  return uids;
}

}  // namespace

// Lays out a count followed by one fixed-size record per stream, whose first field is its channel
// count; the remaining bytes stay zero. For {2, 1} the count is 2, the first record starts with 2
// and the next, kAudioBufferSize further on, with 1. No streams gives the header alone with a
// count of 0.
std::vector<std::uint8_t> encode_buffer_list(const std::vector<std::uint32_t>& channels) {
  std::vector<std::uint8_t> bytes(kBufferListFirstBufferOffset + kAudioBufferSize * channels.size(),
                                  0);
  put_u32(bytes.data(), 0, static_cast<std::uint32_t>(channels.size()));
  for (std::size_t i = 0; i < channels.size(); ++i) {
    put_u32(bytes.data(), kBufferListFirstBufferOffset + kAudioBufferSize * i, channels[i]);
  }
  return bytes;
}

SimulatedAudioSystem::SimulatedAudioSystem() = default;

// The id comes from the counter that taps and aggregates also draw on, so the three kinds never
// collide in objects_. Adding a device calls no listener, unlike removing one.
AudioObjectID SimulatedAudioSystem::add_device(std::string uid,
                                               std::vector<std::uint32_t> input_stream_channels) {
  std::lock_guard lock(mutex_);
  const AudioObjectID id = next_id_++;
  objects_[id] = Object{.kind = Kind::device,
                        .uid = std::move(uid),
                        .input_streams = std::move(input_stream_channels)};
  return id;
}

// The id is stored without a check that such a device exists, and listeners are told even when it
// was the default already. The inner block ends the lock first, so a listener can read the new
// default from its callback.
void SimulatedAudioSystem::set_default_input(AudioObjectID device) {
  {
    std::lock_guard lock(mutex_);
    default_input_ = device;
  }
  notify({kAudioHardwarePropertyDefaultInputDevice});
}

// Both changes go into a single notify, so a listener registered for both selectors runs once,
// after the table and the default are consistent. An unknown id erases nothing but is still
// announced as a change of the device list.
void SimulatedAudioSystem::remove_device(AudioObjectID device) {
  std::vector<PropertySelector> changed{kAudioHardwarePropertyDevices};
  {
    std::lock_guard lock(mutex_);
    objects_.erase(device);
    if (default_input_ == device) {
      default_input_ = kAudioObjectUnknown;
      changed.push_back(kAudioHardwarePropertyDefaultInputDevice);
    }
  }
  notify(changed);
}

void SimulatedAudioSystem::notify(const std::vector<PropertySelector>& selectors) {
  // Held until the last listener has returned: this makes rounds of notifications run one after
  // another and lets remove_property_listener wait for a round in progress. The order is
  // notifying_ first, then mutex_.
  std::lock_guard running(notifying_);
  // Shared ownership keeps a listener alive through this round even if its registration is erased
  // meanwhile.
  std::vector<std::shared_ptr<const PropertyListener>> due;
  {
    std::lock_guard lock(mutex_);
    for (const Listener& entry : listeners_) {
      // An entry is due when its selector is among the changed ones and the same listener object
      // is not queued yet, so two registrations of one listener still give one call.
      if (std::ranges::find(selectors, entry.selector) != selectors.end() &&
          std::ranges::find(due, entry.listener) == due.end()) {
        due.push_back(entry.listener);
      }
    }
  }
  // mutex_ is free again here, because listeners may call back into this object for the new
  // values.
  for (const auto& listener : due) {
    (*listener)();
  }
}

// Applies to taps created from now on. Each tap copies the format at creation, so those that exist
// keep theirs.
void SimulatedAudioSystem::set_tap_format(TapFormat format) {
  std::lock_guard lock(mutex_);
  tap_format_ = format;
}

// Limits the encoded stream configuration to `size` bytes, in the size query as well as in the
// data. An unknown device is ignored.
void SimulatedAudioSystem::cut_stream_configuration(AudioObjectID device, std::uint32_t size) {
  std::lock_guard lock(mutex_);
  if (auto it = objects_.find(device); it != objects_.end()) {
    it->second.cut_to = size;
  }
}

// Zero makes a destroyed aggregate vanish at once, a number keeps it findable by UID for that many
// lookups, and no value keeps it findable for good. The setting is copied at destruction, so
// aggregates already going are not affected.
void SimulatedAudioSystem::set_aggregate_destruction_lag(std::optional<std::uint32_t> lookups) {
  std::lock_guard lock(mutex_);
  destruction_lag_ = lookups;
}

// The fault stays in force for every matching call until clear_faults; a hit does not use it up.
// With no selector it matches the call whatever property is asked for.
void SimulatedAudioSystem::fail(Call call, OSStatus status,
                                std::optional<PropertySelector> selector) {
  std::lock_guard lock(mutex_);
  faults_.push_back({call, selector, FaultKind::status, status});
}

// A success with no object behind it. get_property_data recognises the kind and writes the zero
// id; the create calls need no branch for it, since they clear their output first and then return
// the fault's status, here no error.
void SimulatedAudioSystem::answer_zero_id(Call call, std::optional<PropertySelector> selector) {
  std::lock_guard lock(mutex_);
  faults_.push_back({call, selector, FaultKind::zero_id, kAudioHardwareNoError});
}

// get_string_property answers a fault with its status and no value, so a no-error status here
// yields a success without a string.
void SimulatedAudioSystem::answer_null_string(PropertySelector selector) {
  std::lock_guard lock(mutex_);
  faults_.push_back(
      {Call::get_string_property, selector, FaultKind::null_string, kAudioHardwareNoError});
}

void SimulatedAudioSystem::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::size_t SimulatedAudioSystem::live_taps() const {
  std::lock_guard lock(mutex_);
  return count(Kind::tap);
}

std::size_t SimulatedAudioSystem::live_aggregate_devices() const {
  std::lock_guard lock(mutex_);
  return count(Kind::aggregate);
}

// An aggregate that was destroyed but still lingers counts as not live, although its UID can still
// be looked up.
bool SimulatedAudioSystem::is_live(AudioObjectID object) const {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(object);
  return it != objects_.end() && !it->second.going;
}

// The description is the one given at creation; later property writes change sub_devices and
// main_sub_device but not this.
std::optional<Dictionary> SimulatedAudioSystem::aggregate_description(AudioObjectID device) const {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(device);
  if (it == objects_.end() || it->second.kind != Kind::aggregate || it->second.going) {
    return std::nullopt;
  }
  return it->second.description;
}

std::optional<Dictionary> SimulatedAudioSystem::last_aggregate_description() const {
  std::lock_guard lock(mutex_);
  return last_aggregate_description_;
}

std::optional<TapDescription> SimulatedAudioSystem::last_tap_description() const {
  std::lock_guard lock(mutex_);
  return last_tap_description_;
}

// The current list: the one from creation until set_string_list_property replaces it.
std::optional<std::vector<std::string>> SimulatedAudioSystem::sub_devices(
    AudioObjectID device) const {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(device);
  if (it == objects_.end() || it->second.kind != Kind::aggregate || it->second.going) {
    return std::nullopt;
  }
  return it->second.sub_devices;
}

std::optional<std::string> SimulatedAudioSystem::main_sub_device(AudioObjectID device) const {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(device);
  if (it == objects_.end() || it->second.kind != Kind::aggregate) {
    return std::nullopt;
  }
  return it->second.main_sub_device;
}

// Counts registrations, so one listener added for two selectors counts twice.
std::size_t SimulatedAudioSystem::live_listeners() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

// Includes calls that failed or were answered by a fault, and counts whether or not the journal is
// kept.
std::uint64_t SimulatedAudioSystem::call_count(Call call) const {
  std::lock_guard lock(mutex_);
  return call_counts_[static_cast<std::size_t>(call)];
}

// Turning the journal off also discards its entries; turning it on again when it is already on
// keeps them. The call counters are untouched either way.
void SimulatedAudioSystem::keep_journal(bool keep) {
  std::lock_guard lock(mutex_);
  keep_journal_ = keep;
  if (!keep) {
    journal_.clear();
  }
}

std::vector<SimulatedAudioSystem::JournalEntry> SimulatedAudioSystem::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

OSStatus SimulatedAudioSystem::create_process_tap(const TapDescription& description,
                                                  AudioObjectID* out_tap) {
  std::lock_guard lock(mutex_);
  *out_tap = kAudioObjectUnknown;
  // Stored before the fault check, so the description of a refused attempt can be read back too.
  last_tap_description_ = description;
  if (const Fault* fault = fault_for(Call::create_process_tap, std::nullopt)) {
    note(Call::create_process_tap, 0, 0, fault->status);
    return fault->status;
  }
  const AudioObjectID id = next_id_++;
  // The UID is made from the id, as in sim-tap-7 for id 7, which keeps taps apart from each other.
  // An aggregate's tap list refers to a tap by this UID.
  objects_[id] = Object{.kind = Kind::tap,
                        .uid = "sim-tap-" + std::to_string(id),
                        .format = tap_format_,
                        .tap_description = description};
  *out_tap = id;
  note(Call::create_process_tap, 0, 0, kAudioHardwareNoError, id);
  return kAudioHardwareNoError;
}

// All outcomes leave through the single note at the end. A fault leaves the tap in the table, and
// an id of another kind is refused as a bad object. Taps go at once; the destruction lag concerns
// aggregates only.
OSStatus SimulatedAudioSystem::destroy_process_tap(AudioObjectID tap) {
  std::lock_guard lock(mutex_);
  OSStatus status = kAudioHardwareNoError;
  if (const Fault* fault = fault_for(Call::destroy_process_tap, std::nullopt)) {
    status = fault->status;
  } else if (auto it = objects_.find(tap); it == objects_.end() || it->second.kind != Kind::tap) {
    status = kAudioHardwareBadObjectError;
  } else {
    objects_.erase(it);
  }
  note(Call::destroy_process_tap, tap, 0, status);
  return status;
}

OSStatus SimulatedAudioSystem::create_aggregate_device(const Dictionary& description,
                                                       AudioObjectID* out_device) {
  std::lock_guard lock(mutex_);
  *out_device = kAudioObjectUnknown;
  // Stored before anything can refuse the call, as with taps.
  last_aggregate_description_ = description;
  if (const Fault* fault = fault_for(Call::create_aggregate_device, std::nullopt)) {
    note(Call::create_aggregate_device, 0, 0, fault->status);
    return fault->status;
  }
  const std::optional<std::string> uid = string_at(description, kAudioAggregateDeviceUIDKey);
  // Two devices may not share a UID.
  if (!uid || find_by_uid(*uid)) {
    note(Call::create_aggregate_device, 0, 0, kAudioHardwareIllegalOperationError);
    return kAudioHardwareIllegalOperationError;
  }
  // Input streams: those of the sub-devices in list order, then one stream per tap.
  std::vector<std::uint32_t> streams;
  // A UID that names no object adds no streams and is no error. Sub-devices with streams {2} and
  // {1, 1} followed by a stereo tap give {2, 1, 1, 2}.
  for (const std::string& sub_uid :
       entry_uids(description, kAudioAggregateDeviceSubDeviceListKey)) {
    if (auto id = find_by_uid(sub_uid)) {
      const auto& sub_streams = objects_.at(*id).input_streams;
      streams.insert(streams.end(), sub_streams.begin(), sub_streams.end());
    }
  }
  for (const std::string& tap_uid : entry_uids(description, kAudioAggregateDeviceTapListKey)) {
    // The kind is checked because UIDs of all objects share one table; a device listed here by
    // mistake would otherwise add a stream.
    if (auto id = find_by_uid(tap_uid); id && objects_.at(*id).kind == Kind::tap) {
      streams.push_back(objects_.at(*id).format.channels);
    }
  }
  const AudioObjectID id = next_id_++;
  // sub_devices keeps the UIDs as requested, including those that were not found, while the
  // streams are fixed at this moment: a later change of the list does not recompute them.
  objects_[id] =
      Object{.kind = Kind::aggregate,
             .uid = *uid,
             .input_streams = std::move(streams),
             .description = description,
             .sub_devices = entry_uids(description, kAudioAggregateDeviceSubDeviceListKey)};
  *out_device = id;
  note(Call::create_aggregate_device, 0, 0, kAudioHardwareNoError, id);
  return kAudioHardwareNoError;
}

// Destroying an aggregate that is already going is a bad object, just like an unknown id. A fault
// leaves the aggregate live.
OSStatus SimulatedAudioSystem::destroy_aggregate_device(AudioObjectID device) {
  std::lock_guard lock(mutex_);
  OSStatus status = kAudioHardwareNoError;
  if (const Fault* fault = fault_for(Call::destroy_aggregate_device, std::nullopt)) {
    status = fault->status;
  } else if (auto it = objects_.find(device);
             it == objects_.end() || it->second.kind != Kind::aggregate || it->second.going) {
    status = kAudioHardwareBadObjectError;
  } else if (destruction_lag_ == 0u) {
    objects_.erase(it);
  } else {
    // Reached with a positive lag or with none set, since an empty optional does not equal 0. The
    // entry stays for look_up_uid to find and count down, while other property calls on its id
    // already get a bad object.
    it->second.going = true;
    it->second.going_for = destruction_lag_;
  }
  note(Call::destroy_aggregate_device, device, 0, status);
  return status;
}

OSStatus SimulatedAudioSystem::get_property_data_size(AudioObjectID object,
                                                      const AudioObjectPropertyAddress& address,
                                                      std::uint32_t* out_size) {
  std::lock_guard lock(mutex_);
  // Each return goes through this, so that the status the caller sees is also the one noted.
  const auto answer = [&](OSStatus status) {
    note(Call::get_property_data_size, object, address.mSelector, status);
    return status;
  };
  *out_size = 0;
  if (const Fault* fault = fault_for(Call::get_property_data_size, address.mSelector)) {
    return answer(fault->status);
  }
  // The system object has no entry in objects_, so it must be handled before the lookup below,
  // which would call it a bad object.
  if (object == kAudioObjectSystemObject) {
    if (address.mSelector == kAudioHardwarePropertyDefaultInputDevice ||
        address.mSelector == kAudioHardwarePropertyTranslateUIDToDevice) {
      *out_size = sizeof(AudioObjectID);
      return answer(kAudioHardwareNoError);
    }
    return answer(kAudioHardwareUnknownPropertyError);
  }
  auto it = objects_.find(object);
  if (it == objects_.end() || it->second.going) {
    return answer(kAudioHardwareBadObjectError);
  }
  const Object& target = it->second;
  switch (address.mSelector) {
    case kAudioDevicePropertyStreamConfiguration:
      // Only input streams are modelled: the output scope is an unknown property, as is the
      // configuration of a tap.
      if (target.kind == Kind::tap || address.mScope != kAudioObjectPropertyScopeInput) {
        return answer(kAudioHardwareUnknownPropertyError);
      }
      *out_size = static_cast<std::uint32_t>(stream_configuration(target).size());
      return answer(kAudioHardwareNoError);
    case kAudioTapPropertyFormat:
      if (target.kind != Kind::tap) {
        return answer(kAudioHardwareUnknownPropertyError);
      }
      *out_size = kAudioStreamBasicDescriptionSize;
      return answer(kAudioHardwareNoError);
    default:
      return answer(kAudioHardwareUnknownPropertyError);
  }
}

// On entry *io_size is the room in out_data, on success the bytes written. Ids and the tap format
// are refused when they do not fit, whereas a stream configuration is shortened to the room there
// is.
OSStatus SimulatedAudioSystem::get_property_data(AudioObjectID object,
                                                 const AudioObjectPropertyAddress& address,
                                                 const std::optional<std::string>& qualifier,
                                                 std::uint32_t* io_size, void* out_data) {
  std::lock_guard lock(mutex_);
  const auto answer = [&](OSStatus status) {
    note(Call::get_property_data, object, address.mSelector, status);
    return status;
  };
  auto* out = static_cast<std::uint8_t*>(out_data);
  // Checks the room before it writes, so a buffer that is too small is left untouched and *io_size
  // unchanged.
  const auto write_id = [&](AudioObjectID id) {
    if (*io_size < sizeof id) {
      return answer(kAudioHardwareBadPropertySizeError);
    }
    std::memcpy(out, &id, sizeof id);
    *io_size = sizeof id;
    return answer(kAudioHardwareNoError);
  };

  if (const Fault* fault = fault_for(Call::get_property_data, address.mSelector)) {
    // This fault must look like a real answer, so it takes the normal path for ids, including the
    // size check; other kinds return their status and write nothing.
    if (fault->kind == FaultKind::zero_id) {
      return write_id(kAudioObjectUnknown);
    }
    return answer(fault->status);
  }
  if (object == kAudioObjectSystemObject) {
    if (address.mSelector == kAudioHardwarePropertyDefaultInputDevice) {
      return write_id(default_input_);
    }
    if (address.mSelector == kAudioHardwarePropertyTranslateUIDToDevice) {
      // The UID to translate travels in the qualifier; without one there is nothing to look up.
      if (!qualifier) {
        return answer(kAudioHardwareBadPropertySizeError);
      }
      // An unknown UID is no error: it reads as no device.
      return write_id(look_up_uid(*qualifier).value_or(kAudioObjectUnknown));
    }
    return answer(kAudioHardwareUnknownPropertyError);
  }
  auto it = objects_.find(object);
  if (it == objects_.end() || it->second.going) {
    return answer(kAudioHardwareBadObjectError);
  }
  const Object& target = it->second;
  switch (address.mSelector) {
    case kAudioDevicePropertyStreamConfiguration: {
      if (target.kind == Kind::tap || address.mScope != kAudioObjectPropertyScopeInput) {
        return answer(kAudioHardwareUnknownPropertyError);
      }
      const std::vector<std::uint8_t> data = stream_configuration(target);
      // With room for 8 bytes and a longer configuration, the first 8 are copied, *io_size becomes
      // 8 and the call still succeeds. A caller has to compare the size it gets with the count in
      // the header.
      const auto copied = std::min<std::size_t>(*io_size, data.size());
      std::memcpy(out, data.data(), copied);
      *io_size = static_cast<std::uint32_t>(copied);
      return answer(kAudioHardwareNoError);
    }
    case kAudioTapPropertyFormat: {
      if (target.kind != Kind::tap) {
        return answer(kAudioHardwareUnknownPropertyError);
      }
      if (*io_size < kAudioStreamBasicDescriptionSize) {
        return answer(kAudioHardwareBadPropertySizeError);
      }
      const std::uint32_t channels = target.format.channels;
      // Clears the whole description first, so the fields not set below read as zero.
      std::memset(out, 0, kAudioStreamBasicDescriptionSize);
      std::memcpy(out + kAsbdSampleRateOffset, &target.format.sample_rate, sizeof(double));
      put_u32(out, 8, kLinearPcm);
      put_u32(out, 12, kFloatPackedFlags);
      // Samples are interleaved 32-bit floats of 4 bytes and a packet is one frame, so packet and
      // frame have the same size: 8 bytes for stereo, 4 for mono.
      put_u32(out, 16, 4 * channels);  // bytes per packet
      put_u32(out, 20, 1);             // frames per packet
      put_u32(out, 24, 4 * channels);  // bytes per frame
      put_u32(out, kAsbdChannelsPerFrameOffset, channels);
      put_u32(out, 32, 32);  // bits per channel
      *io_size = kAudioStreamBasicDescriptionSize;
      return answer(kAudioHardwareNoError);
    }
    default:
      return answer(kAudioHardwareUnknownPropertyError);
  }
}

// Status and value are separate answers: a planted null string comes back as no error without a
// value, so a caller must look at both.
StringProperty SimulatedAudioSystem::get_string_property(
    AudioObjectID object, const AudioObjectPropertyAddress& address) {
  std::lock_guard lock(mutex_);
  const auto answer = [&](OSStatus status, std::optional<std::string> value) {
    note(Call::get_string_property, object, address.mSelector, status);
    return StringProperty{status, std::move(value)};
  };
  if (const Fault* fault = fault_for(Call::get_string_property, address.mSelector)) {
    return answer(fault->status, std::nullopt);
  }
  auto it = objects_.find(object);
  if (it == objects_.end() || it->second.going) {
    return answer(kAudioHardwareBadObjectError, std::nullopt);
  }
  const Object& target = it->second;
  const bool is_tap = target.kind == Kind::tap;
  // Taps and devices have their own UID selectors. Asking a tap with the device's selector, or the
  // reverse, is an unknown property; aggregates answer as devices.
  if ((address.mSelector == kAudioTapPropertyUID && is_tap) ||
      (address.mSelector == kAudioDevicePropertyDeviceUID && !is_tap)) {
    return answer(kAudioHardwareNoError, target.uid);
  }
  return answer(kAudioHardwareUnknownPropertyError, std::nullopt);
}

StringListProperty SimulatedAudioSystem::get_string_list_property(
    AudioObjectID object, const AudioObjectPropertyAddress& address) {
  std::lock_guard lock(mutex_);
  const auto answer = [&](OSStatus status, std::vector<std::string> values) {
    note(Call::get_string_list_property, object, address.mSelector, status);
    return StringListProperty{status, std::move(values)};
  };
  if (const Fault* fault = fault_for(Call::get_string_list_property, address.mSelector)) {
    return answer(fault->status, {});
  }
  auto it = objects_.find(object);
  if (it == objects_.end() || it->second.going) {
    return answer(kAudioHardwareBadObjectError, {});
  }
  // Only aggregates have sub-devices, and the full list is the sole list property served.
  if (address.mSelector != kAudioAggregateDevicePropertyFullSubDeviceList ||
      it->second.kind != Kind::aggregate) {
    return answer(kAudioHardwareUnknownPropertyError, {});
  }
  return answer(kAudioHardwareNoError, it->second.sub_devices);
}

OSStatus SimulatedAudioSystem::set_string_list_property(AudioObjectID object,
                                                        const AudioObjectPropertyAddress& address,
                                                        const std::vector<std::string>& values) {
  std::lock_guard lock(mutex_);
  const auto answer = [&](OSStatus status) {
    note(Call::set_string_list_property, object, address.mSelector, status);
    return status;
  };
  if (const Fault* fault = fault_for(Call::set_string_list_property, address.mSelector)) {
    return answer(fault->status);
  }
  auto it = objects_.find(object);
  if (it == objects_.end() || it->second.going) {
    return answer(kAudioHardwareBadObjectError);
  }
  if (address.mSelector != kAudioAggregateDevicePropertyFullSubDeviceList ||
      it->second.kind != Kind::aggregate) {
    return answer(kAudioHardwareUnknownPropertyError);
  }
  // Replaces the whole list without checking that the UIDs exist. The aggregate's input streams
  // stay as they were and no listener is called.
  it->second.sub_devices = values;
  return answer(kAudioHardwareNoError);
}

OSStatus SimulatedAudioSystem::set_string_property(AudioObjectID object,
                                                   const AudioObjectPropertyAddress& address,
                                                   const std::string& value) {
  std::lock_guard lock(mutex_);
  const auto answer = [&](OSStatus status) {
    note(Call::set_string_property, object, address.mSelector, status);
    return status;
  };
  if (const Fault* fault = fault_for(Call::set_string_property, address.mSelector)) {
    return answer(fault->status);
  }
  auto it = objects_.find(object);
  if (it == objects_.end() || it->second.going) {
    return answer(kAudioHardwareBadObjectError);
  }
  if (address.mSelector != kAudioAggregateDevicePropertyMainSubDevice ||
      it->second.kind != Kind::aggregate) {
    return answer(kAudioHardwareUnknownPropertyError);
  }
  // Stored as given, with no check against the aggregate's sub-device list.
  it->second.main_sub_device = value;
  return answer(kAudioHardwareNoError);
}

OSStatus SimulatedAudioSystem::add_property_listener(
    AudioObjectID object, const AudioObjectPropertyAddress& address,
    std::shared_ptr<const PropertyListener> listener) {
  std::lock_guard lock(mutex_);
  const auto answer = [&](OSStatus status) {
    note(Call::add_property_listener, object, address.mSelector, status);
    return status;
  };
  if (const Fault* fault = fault_for(Call::add_property_listener, address.mSelector)) {
    return answer(fault->status);
  }
  // Listeners are taken on the system object only; a null one is refused here because notify calls
  // each without a check.
  if (object != kAudioObjectSystemObject || listener == nullptr) {
    return answer(kAudioHardwareBadObjectError);
  }
  // Repeated registrations add further entries. notify still calls the listener once per round,
  // and one removal erases all entries with the same selector and listener.
  listeners_.push_back({address.mSelector, std::move(listener)});
  return answer(kAudioHardwareNoError);
}

OSStatus SimulatedAudioSystem::remove_property_listener(
    AudioObjectID object, const AudioObjectPropertyAddress& address,
    const std::shared_ptr<const PropertyListener>& listener) {
  {
    // mutex_ must be released before notifying_ is taken below: notify locks them in the opposite
    // order, and holding both here could deadlock.
    std::lock_guard lock(mutex_);
    // Matches by the listener's identity, not by what it does, and by selector, so its
    // registrations for other selectors remain.
    const auto removed = std::erase_if(listeners_, [&](const Listener& entry) {
      return object == kAudioObjectSystemObject && entry.selector == address.mSelector &&
             entry.listener == listener;
    });
    if (removed == 0) {
      return kAudioHardwareBadObjectError;
    }
  }
  // A listener that is running now finishes before this returns.
  std::lock_guard running(notifying_);
  return kAudioHardwareNoError;
}

// The earliest matching fault wins, so a later one for the same call stays hidden until the faults
// are cleared. Create and destroy calls pass no selector, so a fault planted with one never
// matches them. The pointer leads into faults_ and is valid only while the caller holds mutex_.
const SimulatedAudioSystem::Fault* SimulatedAudioSystem::fault_for(
    Call call, std::optional<PropertySelector> selector) const {
  for (const Fault& fault : faults_) {
    if (fault.call == call && (!fault.selector || fault.selector == selector)) {
      return &fault;
    }
  }
  return nullptr;
}

std::vector<std::uint8_t> SimulatedAudioSystem::stream_configuration(const Object& object) const {
  std::vector<std::uint8_t> data = encode_buffer_list(object.input_streams);
  // Only ever shortens: a limit at or above the full size changes nothing, and the cut may fall in
  // the middle of a record.
  if (object.cut_to && *object.cut_to < data.size()) {
    data.resize(*object.cut_to);
  }
  return data;
}

// Searches all kinds and includes aggregates that are going; callers that need a certain kind
// check it themselves.
std::optional<AudioObjectID> SimulatedAudioSystem::find_by_uid(const std::string& uid) const {
  for (const auto& [id, object] : objects_) {
    if (object.uid == uid) {
      return id;
    }
  }
  return std::nullopt;
}

// The lookup that wears the destruction lag down. With a lag of 2, the first lookup after the
// destruction finds the id and leaves 1, the second finds it and leaves 0, and the third erases
// the entry and finds nothing.
std::optional<AudioObjectID> SimulatedAudioSystem::look_up_uid(const std::string& uid) {
  const std::optional<AudioObjectID> found = find_by_uid(uid);
  if (!found) {
    return found;
  }
  Object& object = objects_.at(*found);
  // Live objects pass through unchanged, as does a going one without a count, which therefore
  // never disappears by lookups.
  if (object.going && object.going_for) {
    if (*object.going_for == 0) {
      // `object` refers into the erased entry, so it must not be used past this line.
      objects_.erase(*found);
      return std::nullopt;
    }
    --*object.going_for;
  }
  return found;
}

std::size_t SimulatedAudioSystem::count(Kind kind) const {
  return static_cast<std::size_t>(std::ranges::count_if(objects_, [kind](const auto& entry) {
    return entry.second.kind == kind && !entry.second.going;
  }));
}

// The caller holds mutex_. The call's enum value is the index of its counter, so call_counts_
// needs a slot for each Call value. The journal grows by one entry per call for as long as it is
// kept.
void SimulatedAudioSystem::note(Call call, AudioObjectID object, PropertySelector selector,
                                OSStatus status, AudioObjectID created) {
  ++call_counts_[static_cast<std::size_t>(call)];
  if (keep_journal_) {
    journal_.push_back({call, object, selector, status, created});
  }
}

}  // namespace pemvira::audio
