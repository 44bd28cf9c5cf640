#include "voice_session.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace pemvira::bench {
namespace {

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void signal_loop(pa_threaded_mainloop* loop) {
  pa_threaded_mainloop_signal(loop, 0);
}
void on_context(pa_context*, void* loop) {
  signal_loop(static_cast<pa_threaded_mainloop*>(loop));
}
void on_stream(pa_stream*, void* loop) {
  signal_loop(static_cast<pa_threaded_mainloop*>(loop));
}
// What a call that only succeeds or fails answered.
struct Answer {
  pa_threaded_mainloop* loop;
  bool success = false;
};
void on_answer(pa_context*, int success, void* userdata) {
  auto* answer = static_cast<Answer*>(userdata);
  answer->success = success != 0;
  signal_loop(answer->loop);
}

struct RoomQuery {
  pa_threaded_mainloop* loop;
  std::uint32_t module;
  std::optional<std::uint32_t> index;
  std::optional<double> volume;
};

}  // namespace

FrameClock VoiceSession::Recording::clock() const {
  const std::size_t first = std::min<std::size_t>(2, frames.size());
  const double n = static_cast<double>(frames.size() - first);
  FrameClock clock;
  if (n < 2) {
    return clock;
  }
  double mean_f = 0, mean_t = 0;
  for (std::size_t i = first; i < frames.size(); ++i) {
    mean_f += frames[i] / n;
    mean_t += captured[i] / n;
  }
  double covariance = 0, variance = 0;
  for (std::size_t i = first; i < frames.size(); ++i) {
    covariance += (frames[i] - mean_f) * (captured[i] - mean_t);
    variance += (frames[i] - mean_f) * (frames[i] - mean_f);
  }
  if (variance > 0) {
    clock.seconds_per_frame = covariance / variance;
  }
  clock.at_zero = mean_t - clock.seconds_per_frame * mean_f;
  double low = 0, high = 0;
  for (std::size_t i = first; i < frames.size(); ++i) {
    const double off = captured[i] - clock.when(frames[i]);
    low = std::min(low, off);
    high = std::max(high, off);
  }
  clock.spread_ms = (high - low) * 1000;
  return clock;
}

std::vector<float> VoiceSession::Recording::channel(unsigned which) const {
  std::vector<float> out(samples.size() / channels);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<float>(samples[i * channels + which]) / 32768.0f;
  }
  return out;
}

VoiceSession::VoiceSession(std::uint32_t room_module) : room_module_(room_module) {
  loop_ = pa_threaded_mainloop_new();
  pa_threaded_mainloop_start(loop_);
  pa_threaded_mainloop_lock(loop_);
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "pemvira voice channel bench");
  pa_context_set_state_callback(context_, &on_context, loop_);
  pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
  while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
    pa_threaded_mainloop_wait(loop_);
  }
  pa_threaded_mainloop_unlock(loop_);
}

VoiceSession::~VoiceSession() {
  stop();
  pa_threaded_mainloop_free(loop_);
}

void VoiceSession::stop() {
  if (context_ == nullptr) {
    return;
  }
  pa_threaded_mainloop_lock(loop_);
  for (Player& p : players_) {
    pa_stream_disconnect(p.stream);
    pa_stream_unref(p.stream);
  }
  for (Recording& r : recordings_) {
    pa_stream_disconnect(r.stream);
    pa_stream_unref(r.stream);
  }
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
}

void VoiceSession::record(const std::vector<std::pair<std::string, unsigned>>& sources) {
  pa_threaded_mainloop_lock(loop_);
  const std::size_t first = recordings_.size();
  for (const auto& [source, channels] : sources) {
    Recording& r = recordings_.emplace_back();
    r.source = source;
    r.channels = channels;
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kVoiceRate, static_cast<std::uint8_t>(channels)};
    r.stream = pa_stream_new(context_, ("record " + source).c_str(), &spec, nullptr);
    pa_stream_set_state_callback(r.stream, &on_stream, loop_);
    pa_stream_set_read_callback(r.stream, &VoiceSession::on_read, &r);
    pa_stream_set_overflow_callback(
        r.stream, [](pa_stream*, void* r) { ++static_cast<Recording*>(r)->overflows; }, &r);
    // As a page's recorder reads: 10 ms fragments, and room for two seconds.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(pa_usec_to_bytes(2000000, &spec));
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10000, &spec));
    pa_stream_connect_record(
        r.stream, source.c_str(), &attr,
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                       PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING |
                                       PA_STREAM_DONT_MOVE));
  }
  for (std::size_t i = first; i < recordings_.size(); ++i) {
    while (pa_stream_get_state(recordings_[i].stream) != PA_STREAM_READY) {
      pa_threaded_mainloop_wait(loop_);
    }
  }
  for (std::size_t i = first; i < recordings_.size(); ++i) {
    pa_operation_unref(pa_stream_cork(recordings_[i].stream, 0, nullptr, nullptr));
  }
  pa_threaded_mainloop_unlock(loop_);
}

std::size_t VoiceSession::play(const std::string& sink, const std::vector<float>& signal) {
  pa_threaded_mainloop_lock(loop_);
  Player& p = players_.emplace_back();
  p.signal = &signal;
  const pa_sample_spec spec{PA_SAMPLE_S16LE, kVoiceRate, 1};
  p.stream = pa_stream_new(context_, ("talker into " + sink).c_str(), &spec, nullptr);
  pa_stream_set_state_callback(p.stream, &on_stream, loop_);
  pa_stream_set_write_callback(p.stream, &VoiceSession::on_write, &p);
  pa_stream_set_underflow_callback(
      p.stream, [](pa_stream*, void* p) { ++static_cast<Player*>(p)->underflows; }, &p);
  // A talker stands for a call's far end or a person: 200 ms of buffer keeps it whole on a busy
  // machine and still starts it at once.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(200000, &spec));
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(20000, &spec));
  pa_stream_connect_playback(p.stream, sink.c_str(), &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                             nullptr);
  while (pa_stream_get_state(p.stream) != PA_STREAM_READY) {
    pa_threaded_mainloop_wait(loop_);
  }
  pa_threaded_mainloop_unlock(loop_);
  return players_.size() - 1;
}

void VoiceSession::snapshot() {
  pa_threaded_mainloop_lock(loop_);
  const double now = steady_seconds();
  for (Recording& r : recordings_) {
    on_read(r.stream, 0, &r);
    pa_usec_t usec = 0;
    int negative = 0;
    if (pa_stream_get_latency(r.stream, &usec, &negative) == 0) {
      const double latency = (negative ? -1.0 : 1.0) * static_cast<double>(usec) / 1e6;
      r.frames.push_back(static_cast<double>(r.samples.size() / r.channels));
      r.captured.push_back(now - latency);
    }
  }
  pa_threaded_mainloop_unlock(loop_);
}

void VoiceSession::wait(pa_operation* operation) {
  if (operation == nullptr) {
    return;
  }
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
    pa_threaded_mainloop_wait(loop_);
  }
  pa_operation_unref(operation);
}

bool VoiceSession::set_default_sink(const std::string& sink) {
  pa_threaded_mainloop_lock(loop_);
  Answer answer{loop_};
  wait(pa_context_set_default_sink(context_, sink.c_str(), &on_answer, &answer));
  pa_threaded_mainloop_unlock(loop_);
  return answer.success;
}

bool VoiceSession::set_default_source(const std::string& source) {
  pa_threaded_mainloop_lock(loop_);
  Answer answer{loop_};
  wait(pa_context_set_default_source(context_, source.c_str(), &on_answer, &answer));
  pa_threaded_mainloop_unlock(loop_);
  return answer.success;
}

bool VoiceSession::move_player(std::size_t player, const std::string& sink) {
  pa_threaded_mainloop_lock(loop_);
  Answer answer{loop_};
  wait(pa_context_move_sink_input_by_name(context_, pa_stream_get_index(players_[player].stream),
                                          sink.c_str(), &on_answer, &answer));
  pa_threaded_mainloop_unlock(loop_);
  return answer.success;
}

VoiceSession::RoomStreams VoiceSession::find_room() {
  RoomStreams room;
  RoomQuery inputs{loop_, room_module_, {}, {}};
  wait(pa_context_get_sink_input_info_list(
      context_,
      [](pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
        auto* query = static_cast<RoomQuery*>(userdata);
        if (eol) {
          signal_loop(query->loop);
        } else if (info->owner_module == query->module) {
          query->index = info->index;
          query->volume = pa_sw_volume_to_linear(info->volume.values[0]);
        }
      },
      &inputs));
  RoomQuery outputs{loop_, room_module_, {}, {}};
  wait(pa_context_get_source_output_info_list(
      context_,
      [](pa_context*, const pa_source_output_info* info, int eol, void* userdata) {
        auto* query = static_cast<RoomQuery*>(userdata);
        if (eol) {
          signal_loop(query->loop);
        } else if (info->owner_module == query->module) {
          query->index = info->index;
        }
      },
      &outputs));
  room.sink_input = inputs.index;
  room.volume = inputs.volume;
  room.source_output = outputs.index;
  return room;
}

bool VoiceSession::move_room_input(const std::string& source) {
  pa_threaded_mainloop_lock(loop_);
  const RoomStreams room = find_room();
  Answer answer{loop_};
  if (room.source_output) {
    wait(pa_context_move_source_output_by_name(context_, *room.source_output, source.c_str(),
                                               &on_answer, &answer));
  }
  pa_threaded_mainloop_unlock(loop_);
  return answer.success;
}

bool VoiceSession::move_room_output(const std::string& sink) {
  pa_threaded_mainloop_lock(loop_);
  const RoomStreams room = find_room();
  Answer answer{loop_};
  if (room.sink_input) {
    wait(pa_context_move_sink_input_by_name(context_, *room.sink_input, sink.c_str(), &on_answer,
                                            &answer));
  }
  pa_threaded_mainloop_unlock(loop_);
  return answer.success;
}

bool VoiceSession::mute_room(bool mute) {
  pa_threaded_mainloop_lock(loop_);
  const RoomStreams room = find_room();
  Answer answer{loop_};
  if (room.sink_input) {
    wait(pa_context_set_sink_input_mute(context_, *room.sink_input, mute ? 1 : 0, &on_answer,
                                        &answer));
  }
  pa_threaded_mainloop_unlock(loop_);
  return answer.success;
}

std::optional<double> VoiceSession::room_volume() {
  pa_threaded_mainloop_lock(loop_);
  const RoomStreams room = find_room();
  pa_threaded_mainloop_unlock(loop_);
  return room.volume;
}

void VoiceSession::on_write(pa_stream* stream, size_t bytes, void* userdata) {
  auto* p = static_cast<Player*>(userdata);
  std::vector<std::int16_t> block(bytes / 2);
  for (auto& sample : block) {
    const float value = p->position < p->signal->size() ? (*p->signal)[p->position] : 0.0f;
    ++p->position;
    sample = static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
  }
  pa_stream_write(stream, block.data(), block.size() * 2, nullptr, 0, PA_SEEK_RELATIVE);
}

void VoiceSession::on_read(pa_stream* stream, size_t, void* userdata) {
  auto* r = static_cast<Recording*>(userdata);
  const void* data = nullptr;
  size_t bytes = 0;
  while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0) {
    if (bytes == 0) {
      break;
    }
    const std::size_t count = bytes / 2;
    if (data == nullptr) {
      r->samples.insert(r->samples.end(), count, 0);  // a hole in the stream
    } else {
      const auto* values = static_cast<const std::int16_t*>(data);
      r->samples.insert(r->samples.end(), values, values + count);
    }
    pa_stream_drop(stream);
  }
}

}  // namespace pemvira::bench
