/*
 * Runs one PulseAudio connection on a threaded mainloop whose thread calls the stream callbacks
 * while callers work from their own. Each public call that touches streams takes the loop's lock,
 * and the state callbacks signal the loop to wake whoever waits for a connection or a stream.
 * Playing pulls samples from a caller's function when the server asks for data; recording appends
 * what arrives to a growing sample list. Snapshots pair the frame count with a capture time, and
 * the line fitted through those pairs turns frames into steady-clock seconds.
 */
#include "sound_server_client.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace pemvira::bench {
namespace {

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs on the loop's thread at a context state change. The 0 means the signal does not wait for
// the woken thread to accept it, so the loop goes on at once.
void on_context(pa_context*, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}
void on_stream(pa_stream*, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

}  // namespace

FrameClock SoundServerClient::Recording::clock() const {
  // The first two snapshots are left out of the fit, and it needs two more: with three or fewer in
  // all, the default clock comes back.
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
  // The variance is zero when no frames came between the snapshots; the slope then stays nominal
  // instead of dividing by zero.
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
  // Residuals from -0.4 ms to +0.7 ms give a spread of 1.1 ms.
  clock.spread_ms = (high - low) * 1000;
  return clock;
}

std::vector<float> SoundServerClient::Recording::channel(unsigned which) const {
  // Samples are interleaved, so the division counts whole frames; `which` must be below
  // `channels`. The scale takes -32768 to exactly -1 and 32767 to just under 1.
  std::vector<float> out(samples.size() / channels);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<float>(samples[i * channels + which]) / 32768.0f;
  }
  return out;
}

SoundServerClient::SoundServerClient(const std::string& client_name) {
  loop_ = pa_threaded_mainloop_new();
  pa_threaded_mainloop_start(loop_);
  // Held from before the context exists: callbacks cannot run until the wait below releases the
  // lock, so no state change slips by between the check and the wait.
  pa_threaded_mainloop_lock(loop_);
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), client_name.c_str());
  pa_context_set_state_callback(context_, &on_context, loop_);
  pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
  while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
    pa_threaded_mainloop_wait(loop_);
  }
  pa_threaded_mainloop_unlock(loop_);
}

SoundServerClient::~SoundServerClient() {
  stop();
  pa_threaded_mainloop_free(loop_);
}

void SoundServerClient::stop() {
  // A null context marks a client already stopped, so the destructor may follow an explicit stop.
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
  // Must come after the unlock: stopping joins the loop's thread, which may need the lock to
  // finish.
  pa_threaded_mainloop_stop(loop_);
}

void SoundServerClient::record(const std::vector<std::pair<std::string, unsigned>>& sources,
                               RecordingMoves moves) {
  pa_threaded_mainloop_lock(loop_);
  const std::size_t first = recordings_.size();
  for (const auto& [source, channels] : sources) {
    // The callbacks keep the address of this element; a deque leaves it in place when later
    // recordings are appended.
    Recording& r = recordings_.emplace_back();
    r.source = source;
    r.channels = channels;
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRecordingRate, static_cast<std::uint8_t>(channels)};
    r.stream = pa_stream_new(context_, ("record " + source).c_str(), &spec, nullptr);
    pa_stream_set_state_callback(r.stream, &on_stream, loop_);
    pa_stream_set_read_callback(r.stream, &SoundServerClient::on_read, &r);
    pa_stream_set_overflow_callback(
        r.stream, [](pa_stream*, void* r) { ++static_cast<Recording*>(r)->overflows; }, &r);
    // As a page's recorder reads: 10 ms fragments, and room for two seconds.
    pa_buffer_attr attr{};
    // For two channels, 4 bytes a frame at 48 kHz, this is 384000 bytes, and the fragment below
    // 1920.
    attr.maxlength = static_cast<std::uint32_t>(pa_usec_to_bytes(2000000, &spec));
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10000, &spec));
    int flags = PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                PA_STREAM_INTERPOLATE_TIMING;
    if (moves == RecordingMoves::refused) {
      flags |= PA_STREAM_DONT_MOVE;
    }
    pa_stream_connect_record(r.stream, source.c_str(), &attr,
                             static_cast<pa_stream_flags_t>(flags));
  }
  // Waits for the whole new batch before uncorking any, so that a stream slow to connect does not
  // start behind the others. Recordings from earlier calls, below `first`, are left alone.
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

std::size_t SoundServerClient::play(const std::string& sink, const Playback& playback,
                                    SampleSource next) {
  pa_threaded_mainloop_lock(loop_);
  Player& p = players_.emplace_back();
  p.channels = playback.channels;
  // Set before connecting, since the write callback calls it on the loop's thread. A slow `next`
  // holds up the client's other streams too.
  p.next = std::move(next);
  const pa_sample_spec spec{PA_SAMPLE_S16LE, playback.rate,
                            static_cast<std::uint8_t>(playback.channels)};
  p.stream = pa_stream_new(context_, playback.stream_name.c_str(), &spec, nullptr);
  pa_stream_set_state_callback(p.stream, &on_stream, loop_);
  pa_stream_set_write_callback(p.stream, &SoundServerClient::on_write, &p);
  pa_stream_set_underflow_callback(
      p.stream, [](pa_stream*, void* p) { ++static_cast<Player*>(p)->underflows; }, &p);
  pa_buffer_attr attr{};
  // The largest value leaves the choice to the server, here and for `prebuf`.
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(playback.buffer_usec, &spec));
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

void SoundServerClient::snapshot() {
  pa_threaded_mainloop_lock(loop_);
  const double now = steady_seconds();
  for (Recording& r : recordings_) {
    // Takes in what is buffered first, so that the latency, which belongs to the next unread
    // frame, matches the frame count noted with it.
    on_read(r.stream, 0, &r);
    pa_usec_t usec = 0;
    int negative = 0;
    // Fails while the stream has no timing data yet; that recording then skips this snapshot, and
    // `frames` and `captured` stay equally long.
    if (pa_stream_get_latency(r.stream, &usec, &negative) == 0) {
      const double latency = (negative ? -1.0 : 1.0) * static_cast<double>(usec) / 1e6;
      r.frames.push_back(static_cast<double>(r.samples.size() / r.channels));
      // With 96000 samples in two channels, `now` at 100 s and 25 ms of latency, frame 48000 was
      // captured at 99.975 s. A negative latency puts the time after `now`.
      r.captured.push_back(now - latency);
    }
  }
  pa_threaded_mainloop_unlock(loop_);
}

void SoundServerClient::wait(pa_operation* operation) {
  if (operation == nullptr) {
    return;
  }
  // Any signal on the loop ends a wait, hence the repeated check; the operation's own callback has
  // to signal, or its end may go unnoticed.
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
    pa_threaded_mainloop_wait(loop_);
  }
  pa_operation_unref(operation);
}

void SoundServerClient::on_write(pa_stream* stream, size_t bytes, void* userdata) {
  auto* p = static_cast<Player*>(userdata);
  // A request for 3840 bytes in two channels is 960 frames: 960 calls of `next`, 1920 values
  // written.
  const std::size_t frames = bytes / (2 * p->channels);
  std::vector<std::int16_t> block(frames * p->channels);
  for (std::size_t i = 0; i < frames; ++i) {
    const float value = p->next();
    const auto sample =
        static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
    for (unsigned c = 0; c < p->channels; ++c) {
      block[i * p->channels + c] = sample;
    }
  }
  // With no free callback given, the library copies the data, so the local block may go out of
  // scope.
  pa_stream_write(stream, block.data(), block.size() * 2, nullptr, 0, PA_SEEK_RELATIVE);
}

void SoundServerClient::on_read(pa_stream* stream, size_t, void* userdata) {
  auto* r = static_cast<Recording*>(userdata);
  const void* data = nullptr;
  size_t bytes = 0;
  while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0) {
    // Nothing to read, and so nothing to drop. A null pointer with a size above zero is a hole
    // instead.
    if (bytes == 0) {
      break;
    }
    const std::size_t count = bytes / 2;
    if (data == nullptr) {
      // Zeros of the same length keep later frames at their right place in time.
      r->samples.insert(r->samples.end(), count, 0);  // a hole in the stream
    } else {
      const auto* values = static_cast<const std::int16_t*>(data);
      r->samples.insert(r->samples.end(), values, values + count);
    }
    // Moves on to the next fragment and ends the life of `data`, so the samples are copied before
    // it.
    pa_stream_drop(stream);
  }
}

}  // namespace pemvira::bench
