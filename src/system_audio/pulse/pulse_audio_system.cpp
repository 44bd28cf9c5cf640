/*
 * Answers property queries by turning an object ID into a source name and asking the sound server
 * about that source, then writing the reply into the caller's buffer in Core Audio's byte layout.
 * The public calls take the mutex, check the object's kind and whether the server is stalled, and
 * pass the work to the read helpers, which rely on that lock being held. IDs come from a table
 * shared by taps and sources, and a source gets its entry when a query first returns it.
 * Construction just derives names and sets up members, while destruction has to stop the follower
 * and the sweep in a fixed order.
 */
#include "system_audio/pulse/pulse_audio_system.hpp"

#include <pulse/sample.h>

#include <cstring>
#include <utility>

#include "system_audio/pulse/module_arguments.hpp"
#include "system_audio/pulse/pulse_status.hpp"

namespace pemvira::audio::pulse {
namespace {

// The type of `value` decides how many bytes are written, hence the explicit template arguments at
// the calls. Copying bytes also works when `data` has no particular alignment.
template <typename T>
void put(void* data, std::size_t offset, T value) {
  std::memcpy(static_cast<unsigned char*>(data) + offset, &value, sizeof value);
}

}  // namespace

PulseAudioSystem::PulseAudioSystem(PulseOptions options)
    : options_(std::move(options)),
      tap_name_(tap_source_name(options_.capture_uid)),
      server_(options_.application_name),
      listeners_(options_.application_name) {}

// The follower is taken out under the lock but destroyed after it, and the sweep is joined after
// it too: both do work on this object that needs the mutex, so waiting for them while holding it
// could deadlock.
PulseAudioSystem::~PulseAudioSystem() {
  std::unique_ptr<OutputFollower> follower;
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
    // What the caller did not destroy stays on the server, as after a crash.
    follower = stop_following();
    // Emptied here so that the member's own destructor finds nothing held and sends no unload
    // requests.
    tap_modules_.forget();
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

// Reports `none` without a live device or microphone, then the running stage's own state. With no
// stage, `voice_off` separates a canceller that was turned off from a microphone that goes through
// unprocessed for another reason.
VoiceStageState PulseAudioSystem::voice_stage_state() const {
  std::lock_guard guard(mutex_);
  if (!live_ || !live_->plan.microphone) {
    return VoiceStageState::none;
  }
  if (live_->voice_stage) {
    return live_->voice_stage->state();
  }
  return live_->voice_off ? VoiceStageState::off : VoiceStageState::raw;
}

bool PulseAudioSystem::waiting_for_server() const {
  std::lock_guard guard(mutex_);
  return stalled_;
}

// A fixed point in time, so requests given the same deadline share one bound: with the default
// 2000 ms, a first request that takes 1500 ms leaves 500 ms for the second.
Deadline PulseAudioSystem::call_deadline() const {
  return Clock::now() + options_.call_bound;
}

// The pointer leads into the map, so it is good while the caller holds the mutex and the entry is
// not erased; adding other entries does not move it.
const PulseAudioSystem::Object* PulseAudioSystem::find(AudioObjectID id) const {
  const auto it = objects_.find(id);
  return it != objects_.end() ? &it->second : nullptr;
}

AudioObjectID PulseAudioSystem::add(Object object) {
  const AudioObjectID id = next_id_++;
  objects_.emplace(id, std::move(object));
  return id;
}

// Reuses the entry of a known source, so asking twice for the same name gives the same ID and the
// table does not grow with each query. Taps are skipped even if the name matches.
AudioObjectID PulseAudioSystem::id_for_source(const std::string& name) {
  for (const auto& [id, object] : objects_) {
    if (object.kind == Kind::source && object.name == name) {
      return id;
    }
  }
  return add(Object{Kind::source, name});
}

OSStatus PulseAudioSystem::get_property_data_size(AudioObjectID object,
                                                  const AudioObjectPropertyAddress& address,
                                                  std::uint32_t* out_size) {
  std::uint32_t size = 0;
  switch (address.mSelector) {
    // These sizes are fixed, so they are answered without the server, even during a stall. The
    // stream configuration below does ask it, because its source must still exist.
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
      // The null buffer asks for the size alone.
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
  // Held across the server requests below, so another call may wait here for as long as they take.
  std::lock_guard guard(mutex_);
  // Checked before the selector, so during a stall even an unknown property gets the stall's
  // status.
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
      // Finding no device is not an error: the caller then gets `kAudioObjectUnknown` with a
      // success status.
      AudioObjectID id = kAudioObjectUnknown;
      OSStatus status = kAudioHardwareNoError;
      if (address.mSelector == kAudioHardwarePropertyDefaultInputDevice) {
        status = read_default_input(&id);
      } else if (!qualifier) {
        return kAudioHardwareIllegalOperationError;
      } else {
        status = read_translated_uid(*qualifier, &id);
      }
      // On failure neither the buffer nor the size is touched.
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
  // Each UID selector fits one kind of object, so asking for a tap's UID with a source's ID fails
  // as a bad object.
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
  // Two layers: the outer result says whether the request worked, the inner optional whether the
  // source exists. The same holds for the other source lookups here.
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
  // The second request runs under the same deadline as the first. The default source can vanish
  // between the two, which counts as having no microphone.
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

// The UID is itself the source name, so translating it is an existence check; a name the server
// does not know gives `kAudioObjectUnknown` and success.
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
  // A source has no output side, so the output scope is answered as an unknown property, not as an
  // empty list.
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
  // The size query ends here, after the existence check, so a source that is gone fails in both
  // forms of the call.
  if (out_data == nullptr) {
    *io_size = kSize;
    return kAudioHardwareNoError;
  }
  if (*io_size < kSize) {
    return kAudioHardwareBadPropertySizeError;
  }
  // Zeroed first, so the buffer's data size and data pointer read as zero; just the buffer count
  // of 1 and the channel count are filled in.
  std::memset(out_data, 0, kSize);
  put<std::uint32_t>(out_data, 0, 1);
  put<std::uint32_t>(out_data, kBufferListFirstBufferOffset, (*info)->channels);
  *io_size = kSize;
  return kAudioHardwareNoError;
}

OSStatus PulseAudioSystem::read_tap_format(const Object& tap, std::uint32_t* io_size,
                                           void* out_data) {
  // A buffer that is too small is turned down before the server is asked.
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
  // An invalid format counts as 0 bytes per sample, which makes the frame size and the bit depth 0
  // as well.
  const std::uint32_t bytes = pa_sample_format_valid(format) != 0
                                  ? static_cast<std::uint32_t>(pa_sample_size_of_format(format))
                                  : 0;
  // AudioStreamBasicDescription: mSampleRate, mFormatID 'lpcm', mFormatFlags (IsFloat 1,
  // IsBigEndian 2, IsSignedInteger 4, IsPacked 8), bytes per packet, frames per packet, bytes per
  // frame, channels per frame, bits per channel, reserved.
  const std::uint32_t flags = (is_float ? 1u : 4u) | (big_endian ? 2u : 0u) | 8u;
  // Signed 16-bit little-endian audio with two channels has 2 bytes per sample, so a frame is 4
  // bytes and the flags are 4 | 8 = 12. One channel of little-endian 32-bit float also gives 4
  // bytes, with flags 1 | 8 = 9.
  const std::uint32_t frame = bytes * source.channels;
  std::memset(out_data, 0, kAudioStreamBasicDescriptionSize);
  put<double>(out_data, kAsbdSampleRateOffset, static_cast<double>(source.rate));
  put<std::uint32_t>(out_data, 8, four_cc("lpcm"));
  put<std::uint32_t>(out_data, 12, flags);
  // Packet and frame have the same size because a packet of uncompressed audio holds one frame,
  // the 1 written at offset 20.
  put<std::uint32_t>(out_data, 16, frame);
  put<std::uint32_t>(out_data, 20, 1);
  put<std::uint32_t>(out_data, 24, frame);
  put<std::uint32_t>(out_data, kAsbdChannelsPerFrameOffset, source.channels);
  put<std::uint32_t>(out_data, 32, bytes * 8);
  *io_size = kAudioStreamBasicDescriptionSize;
  return kAudioHardwareNoError;
}

}  // namespace pemvira::audio::pulse
