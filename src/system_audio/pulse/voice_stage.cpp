#include "system_audio/pulse/voice_stage.hpp"

#include <pthread.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <sched.h>
#include <signal.h>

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

// No piece of audio through the stage for this long is a stall that the device's road cannot wait
// out. Into the voice pipe, nothing is lost while the server's streams hold what the stage has not
// read (two seconds, opened below); into the voice sink, whose cushion is four blocks, waiting
// longer than a moment only lengthens the hole.
constexpr auto kPipeStallAfter = 1500ms;
constexpr auto kSinkStallAfter = 500ms;
constexpr auto kFirstAudioWithin = 3s;
constexpr std::size_t kSinkWaitBlocks = 3;
constexpr auto kWatchStep = 100ms;
constexpr auto kMoveTime = 2s;
// A hand-back that failed is tried again this often, until it holds.
constexpr auto kMoveAgainAfter = 500ms;
// A stage that stalled or lost its stream comes back once its audio has flowed this long.
constexpr auto kBackAfter = 2s;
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
      // Into the voice sink, a side waited for longer than the sink's cushion would leave a hole
      // in both channels; PipeWire hands over every stream on its graph's beat, never in bursts.
      frames_(plan_.rate, std::move(canceller), std::chrono::steady_clock::now,
              plan_.voice_pipe ? voice::VoiceFrames::kWaitBlocks : kSinkWaitBlocks),
      out_(2 * static_cast<std::size_t>(plan_.rate)),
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
          stage->fault(Fault::connection_ended, pa_context_errno(context));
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

  if (plan_.voice_pipe) {
    if (auto opened = VoicePipeWriter::open(*plan_.voice_pipe, plan_.rate)) {
      pipe_.emplace(std::move(*opened));
    } else {
      return std::unexpected("echo canceller: its voice pipe did not open");
    }
  } else if (!open_playback()) {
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
    return (l.playback == nullptr || pa_stream_get_state(l.playback) == PA_STREAM_READY) &&
           pa_stream_get_state(l.recordings[kMicrophone]) == PA_STREAM_READY &&
           pa_stream_get_state(l.recordings[kReference]) == PA_STREAM_READY;
  };
  const auto any_ended = [&l] {
    return (l.playback != nullptr && ended(pa_stream_get_state(l.playback))) ||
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

bool VoiceStage::open_playback() {
  Loop& l = *loop_;
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, plan_.rate, 2};
  pa_channel_map map;
  pa_channel_map_init_stereo(&map);
  // The stream's name is its media name, as the server lists it.
  pa_stream* stream = pa_stream_new(l.context, "PEMVIRA capture: echo canceller", &spec, &map);
  if (stream == nullptr) {
    return false;
  }
  pa_stream_set_state_callback(stream, &VoiceStage::on_stream_state, this);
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
  if (pa_stream_connect_playback(stream, plan_.voice_sink.c_str(), &attr, flags, nullptr, nullptr) <
      0) {
    pa_stream_unref(stream);
    return false;
  }
  free_stream(l.playback);
  l.playback = stream;
  playback_lost_ = false;
  return true;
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
  std::size_t microphone_given_up = 0;
  std::size_t reference_given_up = 0;
  {
    LoopLock lock(l.loop);
    l.closing = true;
    microphone_given_up = frames_.microphone_given_up();
    reference_given_up = frames_.reference_given_up();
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
  pipe_.reset();
  if (const std::size_t relearnt = relearnt_.load(); relearnt > 1) {
    record("echo canceller ended; it learnt the room afresh " + std::to_string(relearnt) +
           " times after channel 1 carried more than the microphone heard");
  }
  // What came too late to be paired: a clue when the meeting's sound has gaps.
  if (microphone_given_up > 0 || reference_given_up > 0) {
    record("echo canceller ended; " + std::to_string(microphone_given_up * 1000 / plan_.rate) +
           " ms of the microphone and " + std::to_string(reference_given_up * 1000 / plan_.rate) +
           " ms of the system output came too late and went out as silence");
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
  if (ended(pa_stream_get_state(stream)) && !l.closing) {
    if (stream == l.playback) {
      stage->playback_lost_ = true;
      stage->fault(Fault::playback_ended, pa_context_errno(l.context));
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
  // A stream into the voice sink that the server ended is opened anew; the watchdog brings the
  // device back to it once audio flows.
  if (playback_lost_ && l.playback != nullptr) {
    (void)open_playback();
  }
}

void VoiceStage::on_audio() {
  Loop& l = *loop_;
  if (!audio_thread_set_up_) {
    audio_thread_set_up_ = true;
    // Like the sound server's own threads, when the system lets it: a stage that waits behind
    // other work delays the device. Refused for most users, who then run it at normal priority.
    sched_param priority{};
    priority.sched_priority = 5;
    (void)pthread_setschedparam(pthread_self(), SCHED_RR, &priority);
    // A FIFO whose reader went answers a write with SIGPIPE, which would end the application:
    // on this thread it answers with EPIPE instead.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    (void)pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  }
  if (plan_.before_audio) {
    plan_.before_audio();
  }
  if (realign_requested_.exchange(false)) {
    frames_.realign();
  } else if (reset_requested_.exchange(false)) {
    frames_.reset();
  }
  for (int side : {kMicrophone, kReference}) {
    pa_stream* recording = l.recordings[side];
    if (recording == nullptr || l.lost[side] || pa_stream_get_state(recording) != PA_STREAM_READY) {
      continue;
    }
    if (!l.present[side] && pa_stream_readable_size(recording) > 0) {
      set_present(side, true);  // a stream opened again, now delivering
    }
    while (pa_stream_readable_size(recording) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(recording, &data, &bytes) < 0 || bytes == 0) {
        break;
      }
      const std::size_t samples = bytes / sizeof(float);
      const std::span<const float> piece(static_cast<const float*>(data), samples);
      // A hole the server left: silence in its place keeps the side in time.
      if (side == kMicrophone) {
        data != nullptr ? frames_.push_microphone(piece) : frames_.push_microphone_silence(samples);
      } else {
        data != nullptr ? frames_.push_reference(piece) : frames_.push_reference_silence(samples);
      }
      pa_stream_drop(recording);
    }
  }
  const std::size_t made = frames_.pull(out_);
  const std::span<const float> interleaved = std::span(out_).first(made * 2);
  if (pipe_) {
    if (made > 0 && pipe_->write(interleaved) == VoicePipeWriter::Result::reader_gone) {
      fault(Fault::pipe_closed, EPIPE);
    }
  } else if (made > 0 && l.playback != nullptr && !playback_lost_ &&
             pa_stream_get_state(l.playback) == PA_STREAM_READY &&
             pa_stream_write(l.playback, interleaved.data(), interleaved.size_bytes(), nullptr, 0,
                             PA_SEEK_RELATIVE) < 0) {
    fault(Fault::playback_refused, pa_context_errno(l.context));
  }
  ++pieces_;
  relearnt_ = frames_.canceller_relearnt();
  if (frames_.fell_behind() && !fell_behind_told_) {
    fell_behind_told_ = true;
    fell_behind_ = true;
  }
  pa_threaded_mainloop_signal(l.loop, 0);
}

void VoiceStage::fault(Fault fault, int error) {
  Fault none = Fault::none;
  if (fault_.compare_exchange_strong(none, fault)) {
    fault_error_ = error;
  }
}

std::string VoiceStage::fault_text() const {
  const std::string error = pa_strerror(fault_error_.load());
  switch (fault_.load()) {
    case Fault::connection_ended:
      return "its connection to the sound server ended: " + error;
    case Fault::playback_ended:
      return "the server ended its stream into the voice sink: " + error;
    case Fault::playback_refused:
      return "writing the voice sink: " + error;
    case Fault::pipe_closed:
      return "the server closed its voice pipe";
    case Fault::none:
      break;
  }
  return {};
}

void VoiceStage::watch() {
  enum class Road { stage, moving_to_mix, mix };
  const auto stall_after = plan_.voice_pipe ? kPipeStallAfter : kSinkStallAfter;
  const auto watch_started = Clock::now();
  std::uint64_t seen = pieces_.load();
  auto last_progress = watch_started;
  bool delivered = false;  // audio has gone through
  Road road = Road::stage;
  std::string reason;          // why the device left the stage
  bool may_come_back = false;  // the stage can feed the device again once its audio flows
  bool told_not_moved = false;
  // The first of the canceller's own resets is written, the rest counted at the end.
  bool told_relearnt = false;
  auto move_at = watch_started;
  auto flowing_since = watch_started;

  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, kWatchStep);
    if (stopping_) {
      break;
    }
    // The rest without the lock: the destructor only sets stopping_ and waits for this thread,
    // whose moves are bounded.
    lock.unlock();
    const auto now = Clock::now();
    const std::uint64_t pieces = pieces_.load();
    const bool progressed = pieces != seen;
    if (progressed) {
      seen = pieces;
      last_progress = now;
      delivered = true;
    }
    if (!told_relearnt && relearnt_.load() > 0) {
      told_relearnt = true;
      record(
          "echo canceller: channel 1 carried more than the microphone heard; it learns the room "
          "afresh");
    }
    if (fell_behind_.exchange(false)) {
      if (road == Road::stage) {
        state_ = VoiceStageState::raw;
      }
      record("echo canceller: it cannot keep up; channel 1 carries the raw microphone");
    }

    if (road == Road::stage) {
      const Fault fault = fault_.load();
      if (fault != Fault::none) {
        reason = fault_text();
        may_come_back = fault == Fault::playback_ended;
        fault_ = Fault::none;
      } else if (!delivered && now - watch_started > kFirstAudioWithin) {
        reason = "no audio came through it in its first three seconds";
        may_come_back = true;
      } else if (delivered && now - last_progress > stall_after) {
        reason = plan_.voice_pipe ? "no audio went through it for a second and a half"
                                  : "no audio went through it for half a second";
        may_come_back = true;
      }
      if (!reason.empty()) {
        road = Road::moving_to_mix;
        state_ = VoiceStageState::handing_back;
        move_at = now;
        told_not_moved = false;
      }
    }

    if (road == Road::moving_to_mix && now >= move_at) {
      // Until it holds: a device left on a stage that feeds it nothing is a silent meeting.
      const std::string outcome = move_device_to(DeviceRoad::mix);
      if (outcome.empty()) {
        road = Road::mix;
        state_ = VoiceStageState::raw;
        flowing_since = now;
        record(told_not_moved
                   ? "echo canceller: the device is on the mix again; channel 1 carries the raw "
                     "microphone"
                   : "echo canceller stopped (" + reason +
                         "); channel 1 carries the raw microphone");
      } else {
        if (!told_not_moved) {
          told_not_moved = true;
          record("echo canceller stopped (" + reason +
                 "); channel 1 carries the raw microphone, but the device could not be handed "
                 "back: " +
                 outcome + "; trying again");
        }
        move_at = now + kMoveAgainAfter;
      }
    } else if (road == Road::mix && may_come_back) {
      const bool healthy = progressed && !playback_lost_ && fault_.load() == Fault::none;
      if (!healthy) {
        flowing_since = now;
      } else if (now - flowing_since >= kBackAfter) {
        if (move_device_to(plan_.voice_pipe ? DeviceRoad::voice_pipe : DeviceRoad::voice_sink)
                .empty()) {
          road = Road::stage;
          reason.clear();
          // A stall long enough to hand the device back was longer than the stage's streams
          // hold: the two sides lost different stretches.
          realign_requested_ = true;
          last_progress = now;
          state_ = frames_cancelling() ? VoiceStageState::cancelling : VoiceStageState::raw;
          record(
              "echo canceller back (its audio flows again); channel 1 carries the microphone "
              "without the far end");
        } else {
          flowing_since = now;
        }
      }
    }
    lock.lock();
  }
}

bool VoiceStage::frames_cancelling() const {
  return !fell_behind_told_;
}

std::string VoiceStage::move_device_to(DeviceRoad road) {
  if (plan_.before_move && !plan_.before_move()) {
    return "the server refused the move";
  }
  ServerConnection server(plan_.application_name);
  auto handed = hand_device(server, plan_.device, road, Clock::now() + kMoveTime);
  return handed ? std::string() : handed.error();
}

}  // namespace pemvira::audio::pulse
