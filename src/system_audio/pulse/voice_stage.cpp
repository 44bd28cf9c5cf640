#include "system_audio/pulse/voice_stage.hpp"

#include <pthread.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <utility>

#include "system_audio/capture_log.hpp"
#include "system_audio/pulse/device_streams.hpp"
#include "system_audio/pulse/loop_wait.hpp"

namespace pemvira::audio::pulse {
namespace {

using namespace std::chrono_literals;

// No piece of audio through the stage for this long is a stall. The mix hands over a piece every
// 10 ms or so; a busy machine delays a few, never this many.
constexpr auto kStallAfter = 500ms;
constexpr auto kMicrophoneStallAfter = 2s;
constexpr auto kFirstAudioWithin = 3s;
constexpr auto kWatchStep = 100ms;
constexpr auto kHandBackTime = 2s;
// The loop's own timer: lost recordings opened again.
constexpr pa_usec_t kTickUsec = 500'000;

std::string error_text(pa_context* context) {
  return pa_strerror(pa_context_errno(context));
}

bool ended(pa_stream_state_t state) {
  return state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
}

bool ended(pa_context_state_t state) {
  return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

std::uint32_t bytes_for(std::chrono::milliseconds length, const pa_sample_spec& spec) {
  return static_cast<std::uint32_t>(
      pa_usec_to_bytes(static_cast<pa_usec_t>(length.count()) * 1000, &spec));
}

constexpr int kMicrophone = 0;
constexpr int kReference = 1;

void free_stream(pa_stream*& stream) {
  if (stream != nullptr) {
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
  }
}

}  // namespace

struct VoiceStage::Loop {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* recordings[2] = {nullptr, nullptr};  // microphone, reference
  bool lost[2] = {false, false};                  // its stream ended: the tick opens it again
  bool present[2] = {false, false};               // its stream is ready: the side counts
  pa_stream* playback = nullptr;
  pa_time_event* tick = nullptr;
  bool closing = false;  // set with the loop's lock held: what ends now is our own doing
};

VoiceStage::VoiceStage(VoiceStagePlan plan, std::unique_ptr<voice::EchoCanceller> canceller)
    : plan_(std::move(plan)),
      frames_(plan_.rate, std::move(canceller)),
      loop_(std::make_unique<Loop>()) {}

std::expected<std::unique_ptr<VoiceStage>, std::string> VoiceStage::start(
    VoiceStagePlan plan, std::unique_ptr<voice::EchoCanceller> canceller, Deadline deadline) {
  std::unique_ptr<VoiceStage> stage(new VoiceStage(std::move(plan), std::move(canceller)));
  if (auto opened = stage->open(deadline); !opened) {
    stage->close();
    return std::unexpected(opened.error());
  }
  stage->watchdog_ = std::thread([raw = stage.get()] { raw->watch(); });
  return stage;
}

VoiceStage::~VoiceStage() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (watchdog_.joinable()) {
    watchdog_.join();
  }
  close();
}

std::expected<void, std::string> VoiceStage::open(Deadline deadline) {
  Loop& l = *loop_;
  l.loop = pa_threaded_mainloop_new();
  if (l.loop == nullptr || pa_threaded_mainloop_start(l.loop) < 0) {
    return std::unexpected("no main loop for the echo canceller");
  }
  LoopLock lock(l.loop);
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, plan_.application_name.c_str());
  l.context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(l.loop),
                                           plan_.application_name.c_str(), properties);
  pa_proplist_free(properties);
  if (l.context == nullptr) {
    return std::unexpected("no connection for the echo canceller");
  }
  pa_context_set_state_callback(
      l.context,
      [](pa_context* context, void* self) {
        auto* stage = static_cast<VoiceStage*>(self);
        if (ended(pa_context_get_state(context)) && !stage->loop_->closing) {
          stage->broke("its connection to the sound server ended: " + error_text(context));
        }
        pa_threaded_mainloop_signal(stage->loop_->loop, 0);
      },
      this);
  if (pa_context_connect(l.context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
    return std::unexpected("echo canceller: connecting: " + error_text(l.context));
  }
  DeadlineTimer timer(l.loop, l.context, deadline);
  while (pa_context_get_state(l.context) != PA_CONTEXT_READY) {
    if (ended(pa_context_get_state(l.context))) {
      return std::unexpected("echo canceller: connecting: " + error_text(l.context));
    }
    if (timer.expired()) {
      return std::unexpected("echo canceller: the sound server did not answer in time");
    }
    pa_threaded_mainloop_wait(l.loop);
  }

  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, plan_.rate, 2};
  pa_channel_map map;
  pa_channel_map_init_stereo(&map);
  // The stream's name is its media name, as the server lists it.
  l.playback = pa_stream_new(l.context, "PEMVIRA capture: echo canceller", &spec, &map);
  if (l.playback == nullptr) {
    return std::unexpected("echo canceller: its stream: " + error_text(l.context));
  }
  pa_stream_set_state_callback(l.playback, &VoiceStage::on_stream_state, this);
  // The voice sink starts playing once four blocks wait, and keeps about that much queued: a
  // cushion for a late wake-up of this thread (with three, a busy machine ran it dry about once
  // in three minutes) that leaves the device still faster than through the mix's loopbacks.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = bytes_for(80ms, spec);
  attr.prebuf = bytes_for(40ms, spec);
  attr.minreq = bytes_for(10ms, spec);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
  if (pa_stream_connect_playback(l.playback, plan_.voice_sink.c_str(), &attr, flags, nullptr,
                                 nullptr) < 0) {
    return std::unexpected("echo canceller: its stream into the voice sink: " +
                           error_text(l.context));
  }
  for (int side : {kMicrophone, kReference}) {
    if (!open_recording(side)) {
      return std::unexpected("echo canceller: its recordings: " + error_text(l.context));
    }
  }
  // Both recordings start together, so that their first samples are of the same moment.
  const auto ready = [&l] {
    return pa_stream_get_state(l.playback) == PA_STREAM_READY &&
           pa_stream_get_state(l.recordings[kMicrophone]) == PA_STREAM_READY &&
           pa_stream_get_state(l.recordings[kReference]) == PA_STREAM_READY;
  };
  const auto any_ended = [&l] {
    return ended(pa_stream_get_state(l.playback)) ||
           ended(pa_stream_get_state(l.recordings[kMicrophone])) ||
           ended(pa_stream_get_state(l.recordings[kReference]));
  };
  // Its first audio is not waited for: a source over a sink that renders long blocks (a null
  // sink, as a desktop without a sound card has) may take two seconds to deliver. The watchdog
  // gives it that long.
  while (!ready()) {
    if (any_ended()) {
      return std::unexpected("echo canceller: its streams did not open: " + error_text(l.context));
    }
    if (timer.expired()) {
      return std::unexpected("echo canceller: its streams did not open in time");
    }
    pa_threaded_mainloop_wait(l.loop);
  }
  for (pa_stream* recording : l.recordings) {
    if (pa_operation* o = pa_stream_cork(recording, 0, nullptr, nullptr)) {
      pa_operation_unref(o);
    }
  }
  l.tick =
      pa_context_rttime_new(l.context, pa_rtclock_now() + kTickUsec, &VoiceStage::on_tick, this);
  return {};
}

bool VoiceStage::open_recording(int side) {
  Loop& l = *loop_;
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, plan_.rate, 1};
  pa_channel_map map;
  pa_channel_map_init_mono(&map);
  pa_stream* stream =
      pa_stream_new(l.context,
                    side == kMicrophone ? "PEMVIRA capture: echo canceller (microphone)"
                                        : "PEMVIRA capture: echo canceller (system output)",
                    &spec, &map);
  if (stream == nullptr) {
    return false;
  }
  pa_stream_set_state_callback(stream, &VoiceStage::on_stream_state, this);
  pa_stream_set_read_callback(stream, &VoiceStage::on_read, this);
  // 10 ms at a time; a stage that is held up loses nothing for two seconds. Pinned to its
  // source: moved elsewhere by the server, it could carry the wrong sound.
  pa_buffer_attr attr{};
  attr.maxlength = bytes_for(2000ms, spec);
  attr.fragsize = bytes_for(10ms, spec);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  const bool starting = l.recordings[side] == nullptr && !l.lost[side];
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
  if (starting) {
    flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_START_CORKED);
  }
  const std::string& source = side == kMicrophone ? plan_.microphone : plan_.reference;
  if (pa_stream_connect_record(stream, source.c_str(), &attr, flags) < 0) {
    pa_stream_unref(stream);
    return false;
  }
  free_stream(l.recordings[side]);
  l.recordings[side] = stream;
  if (side == kMicrophone) {
    microphone_expected_ = false;
  }
  l.lost[side] = false;
  // Counted from its first audio: a side that is opening does not hold up the other.
  set_present(side, false);
  return true;
}

void VoiceStage::close() {
  Loop& l = *loop_;
  if (l.loop == nullptr) {
    return;
  }
  std::size_t given_up = 0;
  {
    LoopLock lock(l.loop);
    l.closing = true;
    given_up = frames_.reference_given_up();
    if (l.tick != nullptr) {
      pa_threaded_mainloop_get_api(l.loop)->time_free(l.tick);
      l.tick = nullptr;
    }
    free_stream(l.recordings[kMicrophone]);
    free_stream(l.recordings[kReference]);
    free_stream(l.playback);
    if (l.context != nullptr) {
      pa_context_set_state_callback(l.context, nullptr, nullptr);
      pa_context_disconnect(l.context);
      pa_context_unref(l.context);
      l.context = nullptr;
    }
  }
  pa_threaded_mainloop_stop(l.loop);
  pa_threaded_mainloop_free(l.loop);
  l.loop = nullptr;
  // What it took to keep the microphone on time: a clue when the canceller did poorly.
  if (given_up > 0) {
    record("echo canceller ended; it gave up " + std::to_string(given_up * 1000 / plan_.rate) +
           " ms of the system output to keep the microphone on time");
  }
}

void VoiceStage::reset_canceller() {
  reset_requested_ = true;
}

void VoiceStage::on_read(pa_stream*, std::size_t, void* self) {
  static_cast<VoiceStage*>(self)->on_audio();
}

void VoiceStage::on_stream_state(pa_stream* stream, void* self) {
  auto* stage = static_cast<VoiceStage*>(self);
  Loop& l = *stage->loop_;
  if (stream == l.recordings[kMicrophone]) {
    stage->microphone_expected_ = pa_stream_get_state(stream) == PA_STREAM_READY;
  }
  if (ended(pa_stream_get_state(stream)) && !l.closing) {
    if (stream == l.playback) {
      stage->broke("the server ended its stream into the voice sink: " + error_text(l.context));
    } else {
      // A recording that ended leaves its side silent until the tick opens it again.
      for (int side : {kMicrophone, kReference}) {
        if (stream == l.recordings[side]) {
          l.lost[side] = true;
          stage->set_present(side, false);
        }
      }
    }
  }
  pa_threaded_mainloop_signal(l.loop, 0);
}

void VoiceStage::source_replaced(Side side) {
  reopen_requested_[side == Side::microphone ? kMicrophone : kReference] = true;
}

void VoiceStage::on_tick(pa_mainloop_api* api, pa_time_event* event, const struct timeval*,
                         void* self) {
  auto* stage = static_cast<VoiceStage*>(self);
  (void)api;
  stage->tick();
  pa_context_rttime_restart(stage->loop_->context, event, pa_rtclock_now() + kTickUsec);
}

void VoiceStage::set_present(int side, bool present) {
  Loop& l = *loop_;
  if (l.present[side] != present) {
    l.present[side] = present;
    frames_.set_present(l.present[kMicrophone], l.present[kReference]);
  }
}

void VoiceStage::tick() {
  Loop& l = *loop_;
  // A source the device built anew is recorded anew: the stream on the old one may have ended,
  // or (PipeWire) be left linked to nothing.
  for (int side : {kMicrophone, kReference}) {
    if (reopen_requested_[side].exchange(false) || l.lost[side]) {
      (void)open_recording(side);
    }
  }
}

void VoiceStage::on_audio() {
  Loop& l = *loop_;
  if (!realtime_tried_) {
    // Like the sound server's own threads, when the system lets it: a stage that waits behind
    // other work delays the device. Refused for most users, who then run it at normal priority.
    realtime_tried_ = true;
    sched_param priority{};
    priority.sched_priority = 5;
    (void)pthread_setschedparam(pthread_self(), SCHED_RR, &priority);
  }
  if (plan_.before_audio) {
    plan_.before_audio();
  }
  if (reset_requested_.exchange(false)) {
    frames_.reset();
  }
  out_.clear();
  for (int side : {kMicrophone, kReference}) {
    pa_stream* recording = l.recordings[side];
    if (recording == nullptr || l.lost[side] || pa_stream_get_state(recording) != PA_STREAM_READY) {
      continue;
    }
    if (!l.present[side] && pa_stream_readable_size(recording) > 0) {
      set_present(side, true);  // a stream opened again, now delivering
    }
    if (side == kMicrophone && pa_stream_readable_size(recording) > 0) {
      ++microphone_pieces_;
    }
    while (pa_stream_readable_size(recording) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(recording, &data, &bytes) < 0 || bytes == 0) {
        break;
      }
      const std::size_t samples = bytes / sizeof(float);
      // A hole the server left: silence in its place keeps the side in time.
      const std::vector<float> silence(data == nullptr ? samples : 0, 0.0f);
      const std::span<const float> piece = data != nullptr
                                               ? std::span(static_cast<const float*>(data), samples)
                                               : std::span<const float>(silence);
      if (side == kMicrophone) {
        frames_.push_microphone(piece);
      } else {
        frames_.push_reference(piece);
      }
      pa_stream_drop(recording);
    }
  }
  frames_.pull(out_);
  if (!out_.empty() && pa_stream_write(l.playback, out_.data(), out_.size() * sizeof(float),
                                       nullptr, 0, PA_SEEK_RELATIVE) < 0) {
    broke("writing the voice sink: " + error_text(l.context));
    return;
  }
  ++pieces_;
  if (frames_.fell_behind() && !fell_behind_told_) {
    fell_behind_told_ = true;
    state_ = VoiceStageState::raw;
    {
      std::lock_guard guard(mutex_);
      fell_behind_ = true;
    }
    wake_.notify_all();
  }
  pa_threaded_mainloop_signal(l.loop, 0);
}

void VoiceStage::broke(std::string reason) {
  state_ = VoiceStageState::raw;
  {
    std::lock_guard guard(mutex_);
    if (broken_) {
      return;
    }
    broken_ = true;
    broken_reason_ = std::move(reason);
  }
  wake_.notify_all();
}

void VoiceStage::watch() {
  std::unique_lock lock(mutex_);
  std::uint64_t seen = pieces_.load();
  auto last_progress = Clock::now();
  std::uint64_t microphone_seen = microphone_pieces_.load();
  auto microphone_progress = last_progress;
  const auto watch_started = last_progress;
  bool handed_back = false;
  while (!stopping_) {
    wake_.wait_for(lock, kWatchStep);
    if (stopping_) {
      break;
    }
    if (fell_behind_) {
      fell_behind_ = false;
      lock.unlock();
      record("echo canceller: it cannot keep up; channel 1 carries the raw microphone");
      lock.lock();
    }
    const auto now = Clock::now();
    if (const std::uint64_t pieces = pieces_.load(); pieces != seen) {
      seen = pieces;
      last_progress = now;
    } else if (!broken_ && seen == 0 && now - last_progress > kFirstAudioWithin) {
      broken_ = true;
      broken_reason_ = "no audio came through it in its first three seconds";
      state_ = VoiceStageState::raw;
    } else if (!broken_ && seen != 0 && now - last_progress > kStallAfter) {
      broken_ = true;
      broken_reason_ = "no audio went through it for half a second";
      state_ = VoiceStageState::raw;
    }
    // A microphone that counts but brings nothing holds channel 1 back; the mix's road does not
    // wait for it.
    const std::uint64_t heard = microphone_pieces_.load();
    if (heard != microphone_seen || !microphone_expected_.load() ||
        now - watch_started < kFirstAudioWithin) {
      microphone_seen = heard;
      microphone_progress = now;
    } else if (!broken_ && now - microphone_progress > kMicrophoneStallAfter) {
      broken_ = true;
      broken_reason_ = "its recording of the microphone brought nothing for two seconds";
      state_ = VoiceStageState::raw;
    }
    if (broken_ && !handed_back) {
      handed_back = true;
      const std::string reason = broken_reason_;
      lock.unlock();
      hand_device_back(reason);
      lock.lock();
    }
  }
}

// On a connection of its own: the stage's may be the one that failed, or its thread the one that
// is stuck.
void VoiceStage::hand_device_back(const std::string& reason) {
  ServerConnection server(plan_.application_name);
  auto handed = hand_device(server, plan_.device, DeviceRoad::mix, Clock::now() + kHandBackTime);
  record("echo canceller stopped (" + reason + "); channel 1 carries the raw microphone" +
         (handed ? "" : ", but the device could not be handed back: " + handed.error()));
}

}  // namespace pemvira::audio::pulse
