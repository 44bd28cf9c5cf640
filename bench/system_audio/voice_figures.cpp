#include "voice_figures.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pemvira::bench {
namespace {

constexpr std::size_t kBlock = kVoiceRate / 10;  // 100 ms
constexpr std::size_t kSpan = 5;                 // blocks of a sliding window: 500 ms
constexpr double kNominalDelay = 0.06;           // the device's loopbacks, when nothing is found

double db(double numerator, double denominator) {
  return 10 * std::log10(std::max(numerator, 1e-20) / std::max(denominator, 1e-20));
}

std::optional<double> median(std::vector<double> values) {
  if (values.empty()) {
    return std::nullopt;
  }
  std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2),
                   values.end());
  return values[values.size() / 2];
}

std::vector<double> block_energies(const std::vector<float>& x) {
  std::vector<double> out(x.size() / kBlock, 0.0);
  for (std::size_t b = 0; b < out.size(); ++b) {
    for (std::size_t i = b * kBlock; i < (b + 1) * kBlock; ++i) {
      out[b] += static_cast<double>(x[i]) * x[i];
    }
  }
  return out;
}

// Jumps of a fit's lag: where the median lag of the three pieces that matched well before a
// point differs from that of the three after by 1 ms or more, each three within 0.2 ms of their
// median and close together (a talker's pause ends a run): where (s, on the recording's frames)
// and by how much (ms; + when the lag shrank: audio dropped).
std::vector<std::pair<double, double>> lag_steps(const SignalFit& fit) {
  constexpr long kLeast = kVoiceRate / 1000;
  constexpr long kSteady = kVoiceRate / 5000;
  std::vector<const FitWindow*> good;
  for (const FitWindow& p : fit.pieces) {
    if (p.found) {
      good.push_back(&p);
    }
  }
  const auto steady_median = [&](std::size_t from) -> std::optional<long> {
    std::vector<long> lags;
    for (std::size_t k = from; k < from + 3; ++k) {
      lags.push_back(good[k]->lag);
    }
    std::sort(lags.begin(), lags.end());
    if (lags[2] - lags[0] > 2 * kSteady ||
        good[from + 2]->source_begin - good[from]->source_begin > 4 * good[from]->length) {
      return std::nullopt;
    }
    return lags[1];
  };
  std::vector<std::pair<double, double>> steps;
  for (std::size_t i = 3; i + 3 <= good.size(); ++i) {
    const auto before = steady_median(i - 3);
    const auto after = steady_median(i);
    if (before && after && std::abs(*after - *before) >= kLeast &&
        good[i]->source_begin - good[i - 1]->source_begin <= 4 * good[i]->length) {
      steps.emplace_back(static_cast<double>(good[i]->frame()) / kVoiceRate,
                         static_cast<double>(*before - *after) * 1000.0 / kVoiceRate);
      i += 2;  // one jump, however many of the pieces around it see it
    }
  }
  return steps;
}

// Where one recording's trace of a talker meets the device's: device frame, and the device's
// frame minus the recording's for the same sound. By the 50 ms pieces that matched well in both
// (the lag moves within a window when a rate control steers), or else by the windows.
struct Pairing {
  double frame;
  long offset;
};

std::vector<Pairing> pair_windows(const SignalFit& device, const SignalFit& raw) {
  std::vector<Pairing> pairs;
  const auto pair = [&](const std::vector<FitWindow>& a, const std::vector<FitWindow>& b) {
    std::size_t j = 0;
    for (const FitWindow& w : a) {
      while (j < b.size() && b[j].source_begin < w.source_begin) {
        ++j;
      }
      if (j < b.size() && b[j].source_begin == w.source_begin && w.found && b[j].found) {
        pairs.push_back({static_cast<double>(w.frame() + w.length / 2), w.lag - b[j].lag});
      }
    }
  };
  pair(device.pieces, raw.pieces);
  if (pairs.size() < 3) {
    pairs.clear();
    pair(device.windows, raw.windows);
  }
  return pairs;
}

// How far behind the raw recordings the device is at each paired window.
std::vector<DelaySample> delay_series(const std::vector<std::vector<Pairing>>& pairings,
                                      const std::vector<RawRecording>& raws,
                                      const FrameClock& device) {
  std::vector<DelaySample> series;
  for (std::size_t r = 0; r < raws.size(); ++r) {
    for (const Pairing& p : pairings[r]) {
      series.push_back({p.frame, (device.when(p.frame) -
                                  raws[r].clock.when(p.frame - static_cast<double>(p.offset))) *
                                     1000});
    }
  }
  std::sort(series.begin(), series.end(),
            [](const DelaySample& a, const DelaySample& b) { return a.frame < b.frame; });
  return series;
}

// The medians of a series before and after `event_frame`.
void medians(const std::vector<DelaySample>& series, double event_frame,
             std::optional<double> (&out)[2]) {
  std::vector<double> sides[2];
  for (const DelaySample& d : series) {
    sides[d.frame >= event_frame ? 1 : 0].push_back(d.ms);
  }
  out[0] = median(sides[0]);
  out[1] = median(sides[1]);
}

std::optional<std::pair<double, double>> range_of(const std::vector<DelaySample>& series) {
  if (series.size() < 3) {
    return std::nullopt;
  }
  std::vector<double> values;
  for (const DelaySample& d : series) {
    values.push_back(d.ms);
  }
  std::sort(values.begin(), values.end());
  const auto at = [&](double share) {
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
  };
  return std::pair(at(0.05), at(0.95));
}

// Channel 1's delay minus channel 2's at the same moments: each sample of `first` against a line
// through the samples of `second` on the same side of the event.
void offsets(const std::vector<DelaySample>& first, const std::vector<DelaySample>& second,
             double event_frame, std::optional<double> (&out)[2]) {
  std::vector<DelaySample> differences;
  for (const DelaySample& d : first) {
    const bool after = d.frame >= event_frame;
    std::vector<DelaySample> side;
    for (const DelaySample& s : second) {
      if ((s.frame >= event_frame) == after) {
        side.push_back(s);
      }
    }
    if (side.empty()) {
      continue;
    }
    double at = side.front().ms;
    if (d.frame >= side.back().frame) {
      at = side.back().ms;
    } else {
      for (std::size_t i = 1; i < side.size(); ++i) {
        if (d.frame < side[i].frame) {
          at = d.frame <= side[i - 1].frame
                   ? side[i - 1].ms
                   : side[i - 1].ms + (side[i].ms - side[i - 1].ms) *
                                          (d.frame - side[i - 1].frame) /
                                          (side[i].frame - side[i - 1].frame);
          break;
        }
      }
    }
    differences.push_back({d.frame, d.ms - at});
  }
  medians(differences, event_frame, out);
}

// The sum of the raw recordings, each shifted onto the device's frames by its offset there:
// between two paired windows, as a line from one to the next (the loopbacks' rate control moves
// it a little all the time); before the first and after the last, theirs; `fallback` for a
// recording with no paired window.
std::vector<float> shifted(const std::vector<const std::vector<float>*>& raws,
                           const std::vector<std::vector<Pairing>>& pairings,
                           const std::vector<long>& fallback, std::size_t frames) {
  std::vector<float> out(frames, 0.0f);
  for (std::size_t r = 0; r < raws.size(); ++r) {
    const auto& pairs = pairings[r];
    std::size_t next = 0;
    for (std::size_t f = 0; f < frames; ++f) {
      const double at_frame = static_cast<double>(f);
      while (next < pairs.size() && pairs[next].frame <= at_frame) {
        ++next;
      }
      double offset = static_cast<double>(fallback[r]);
      if (!pairs.empty()) {
        if (next == 0) {
          offset = static_cast<double>(pairs.front().offset);
        } else if (next == pairs.size()) {
          offset = static_cast<double>(pairs.back().offset);
        } else {
          const Pairing& a = pairs[next - 1];
          const Pairing& b = pairs[next];
          offset = static_cast<double>(a.offset) + (static_cast<double>(b.offset - a.offset)) *
                                                       (at_frame - a.frame) / (b.frame - a.frame);
        }
      }
      const long at = static_cast<long>(f) - std::lround(offset);
      if (at >= 0 && at < static_cast<long>(raws[r]->size())) {
        out[f] += (*raws[r])[static_cast<std::size_t>(at)];
      }
    }
  }
  return out;
}

// Offset of a raw recording against a device channel with no talker to pair them by: the best
// match of the whole, or, when nothing matches, the device's nominal delay on the two clocks.
long whole_offset(const std::vector<float>& channel, const RawRecording& raw,
                  const FrameClock& device) {
  const Lag lag = best_lag(channel, raw.samples);
  if (lag.correlation >= 0.3) {
    return lag.frames;
  }
  const double middle = static_cast<double>(channel.size()) / 2;
  return std::lround(middle - raw.clock.frame_at(device.when(middle) - kNominalDelay));
}

// Silent runs of at least 5 ms in `channel` where `source` (in step with it) carries sound: where
// (s) and how long (ms). The source counts as sounding only when it does at every shift of up to
// 15 ms, so that a pause the alignment misses by a little is no gap. The stream's first half
// second and last 200 ms are left out.
std::vector<std::pair<double, double>> gaps_in(const std::vector<float>& channel,
                                               const std::vector<float>& source) {
  constexpr std::size_t kLeast = kVoiceRate / 200;
  constexpr long kSlack = kVoiceRate * 15 / 1000;
  constexpr float kSilent = 8.0f / 32768.0f;
  const double loud = std::pow(10.0, -4.5);
  std::vector<std::pair<double, double>> gaps;
  const std::size_t frames = std::min(channel.size(), source.size());
  const std::size_t end = frames - std::min(frames, kBlock * 2);
  std::size_t run = 0;
  const auto quietest = [&](std::size_t begin, std::size_t length) {
    double least = std::numeric_limits<double>::infinity();
    for (long shift = -kSlack; shift <= kSlack; shift += kVoiceRate / 1000) {
      double energy = 0;
      for (std::size_t k = 0; k < length; ++k) {
        const long at = static_cast<long>(begin + k) + shift;
        const float v =
            at >= 0 && at < static_cast<long>(frames) ? source[static_cast<std::size_t>(at)] : 0.0f;
        energy += static_cast<double>(v) * v;
      }
      least = std::min(least, energy / static_cast<double>(length));
    }
    return least;
  };
  for (std::size_t i = kVoiceRate / 2; i < end; ++i) {
    if (std::abs(channel[i]) < kSilent) {
      ++run;
      continue;
    }
    if (run >= kLeast && quietest(i - run, run) > loud) {
      gaps.emplace_back(static_cast<double>(i - run) / kVoiceRate,
                        static_cast<double>(run) * 1000.0 / kVoiceRate);
    }
    run = 0;
  }
  return gaps;
}

double event_frame_of(const Meeting& meeting) {
  return meeting.event_seconds ? *meeting.event_seconds * kVoiceRate
                               : std::numeric_limits<double>::infinity();
}

}  // namespace

Alignment align(const Meeting& meeting) {
  Alignment alignment;
  const std::size_t frames = meeting.channel1.size();
  std::vector<const std::vector<float>*> mics;
  std::vector<std::vector<Pairing>> mic_pairs;
  std::vector<long> mic_fallback;
  std::vector<std::vector<float>> mic_locals;
  if (meeting.local) {
    alignment.channel1_local = fit_signal(meeting.channel1, *meeting.local);
  }
  const SignalFit& channel1_fit = alignment.channel1_local;
  for (const RawRecording& raw : meeting.microphones) {
    mics.push_back(&raw.samples);
    if (meeting.local) {
      alignment.microphone_fits.push_back(fit_signal(raw.samples, *meeting.local));
      mic_pairs.push_back(pair_windows(channel1_fit, alignment.microphone_fits.back()));
      mic_locals.push_back(alignment.microphone_fits.back().component);
    } else {
      alignment.microphone_fits.emplace_back();
      mic_pairs.emplace_back();
    }
    mic_fallback.push_back(
        mic_pairs.back().empty() ? whole_offset(meeting.channel1, raw, meeting.device_clock) : 0);
  }
  alignment.microphone = shifted(mics, mic_pairs, mic_fallback, frames);
  std::vector<const std::vector<float>*> locals;
  for (const auto& l : mic_locals) {
    locals.push_back(&l);
  }
  alignment.microphone_local = meeting.local ? shifted(locals, mic_pairs, mic_fallback, frames)
                                             : std::vector<float>(frames, 0.0f);

  std::vector<const std::vector<float>*> refs;
  std::vector<std::vector<Pairing>> ref_pairs;
  std::vector<long> ref_fallback;
  alignment.channel2_far = meeting.far ? fit_signal(meeting.channel2, *meeting.far) : SignalFit{};
  const SignalFit& channel2_fit = alignment.channel2_far;
  for (const RawRecording& raw : meeting.references) {
    refs.push_back(&raw.samples);
    ref_pairs.push_back(meeting.far
                            ? pair_windows(channel2_fit, fit_signal(raw.samples, *meeting.far))
                            : std::vector<Pairing>{});
    ref_fallback.push_back(0);
  }
  alignment.reference = shifted(refs, ref_pairs, ref_fallback, frames);
  alignment.output_delays = delay_series(ref_pairs, meeting.references, meeting.device_clock);
  return alignment;
}

Figures figures_of(const Meeting& meeting, const Alignment& alignment, bool own_channel1) {
  Figures figures;
  const double event_frame = event_frame_of(meeting);
  medians(alignment.output_delays, event_frame, figures.output_delay_ms);
  figures.output_delay_range = range_of(alignment.output_delays);
  figures.steps_ch2 = lag_steps(alignment.channel2_far);

  const std::size_t frames = std::min(meeting.channel1.size(), alignment.microphone.size());
  const std::vector<double> ch1 = block_energies(meeting.channel1);
  const std::vector<double> ch2 = block_energies(meeting.channel2);
  const std::vector<double> mic = block_energies(alignment.microphone);
  const std::vector<double> local = block_energies(alignment.microphone_local);
  const std::size_t blocks = std::min({ch1.size(), ch2.size(), mic.size()});
  const auto block_of = [](double seconds) {
    return static_cast<std::size_t>(std::max(0.0, seconds * 10));
  };
  const std::size_t from = block_of(meeting.from_seconds);
  const std::size_t event_block = meeting.event_seconds ? block_of(*meeting.event_seconds) : blocks;

  // The local voice, when there is one: in channel 1 by its own fit, in the microphone by the
  // alignment's; the delay between the two, and its part of each.
  SignalFit channel1_fit;
  if (meeting.local) {
    channel1_fit =
        own_channel1 ? alignment.channel1_local : fit_signal(meeting.channel1, *meeting.local);
    std::vector<std::vector<Pairing>> pairs;
    for (const SignalFit& fit : alignment.microphone_fits) {
      pairs.push_back(pair_windows(channel1_fit, fit));
    }
    const auto mic_delays = delay_series(pairs, meeting.microphones, meeting.device_clock);
    medians(mic_delays, event_frame, figures.mic_delay_ms);
    figures.steps_ch1 = lag_steps(channel1_fit);
    figures.mic_delay_range = range_of(mic_delays);
    offsets(mic_delays, alignment.output_delays, event_frame, figures.channel_offset_ms);
    double ch1_local = 0, mic_local = 0, ch1_rest = 0, mic_rest = 0;
    const std::size_t begin = static_cast<std::size_t>(meeting.from_seconds * kVoiceRate);
    for (std::size_t i = begin; i < blocks * kBlock; ++i) {
      const double a = channel1_fit.component[i], b = alignment.microphone_local[i];
      ch1_local += a * a;
      mic_local += b * b;
      ch1_rest += (meeting.channel1[i] - a) * (meeting.channel1[i] - a);
      mic_rest += (alignment.microphone[i] - b) * (alignment.microphone[i] - b);
    }
    figures.local_db = db(ch1_local, mic_local);
    if (meeting.far && meeting.microphone_hears_far) {
      figures.local_to_rest_ch1_db = db(ch1_local, ch1_rest);
      figures.local_to_rest_mic_db = db(mic_local, mic_rest);
      // What of "the rest" is the echo: the far end fitted into what the local voice's fit leaves
      // of the mic and of channel 1, in channel 1 where it was found in the mic.
      std::vector<float> ch1_rest_signal(meeting.channel1.size()), mic_rest_signal(frames);
      for (std::size_t i = 0; i < ch1_rest_signal.size(); ++i) {
        ch1_rest_signal[i] = meeting.channel1[i] - channel1_fit.component[i];
      }
      for (std::size_t i = 0; i < frames; ++i) {
        mic_rest_signal[i] = alignment.microphone[i] - alignment.microphone_local[i];
      }
      const SignalFit mic_far = fit_signal(mic_rest_signal, *meeting.far);
      // Both are on the device's frames, so channel 1's echo sits within 2 ms of the mic's.
      const SignalFit ch1_far =
          fit_signal(ch1_rest_signal, *meeting.far,
                     FitOptions{.acquire = 96, .guide = &mic_far.windows, .guide_spread = 96});
      double ch1_echo = 0, mic_echo = 0;
      for (std::size_t i = begin; i < blocks * kBlock; ++i) {
        ch1_echo += static_cast<double>(ch1_far.component[i]) * ch1_far.component[i];
        mic_echo += static_cast<double>(mic_far.component[i]) * mic_far.component[i];
      }
      figures.double_talk_echo_db = db(ch1_echo, mic_echo);
    }
  }

  double ch1_all = 0, mic_all = 0;
  for (std::size_t b = 10; b < blocks; ++b) {
    ch1_all += ch1[b];
    mic_all += mic[b];
  }
  figures.level_db = db(ch1_all, mic_all);

  // Sliding 500 ms windows where the far end talks and the local speaker does not, 200 ms kept
  // clear of the local voice on either side.
  const double loudest_far =
      blocks ? *std::max_element(ch2.begin(), ch2.begin() + static_cast<long>(blocks)) : 0;
  const double loudest_local = local.empty() ? 0 : *std::max_element(local.begin(), local.end());
  const auto far_only = [&](std::size_t b) {
    double far = 0, near = 0;
    for (std::size_t k = b; k < b + kSpan; ++k) {
      far += ch2[k];
    }
    for (std::size_t k = b >= 2 ? b - 2 : 0; k < std::min(b + kSpan + 2, local.size()); ++k) {
      near = std::max(near, local[k]);
    }
    return far > 1e-3 * loudest_far * kSpan && (loudest_local == 0 || near < 1e-5 * loudest_local);
  };
  const auto window_db = [&](std::size_t b) {
    double a = 0, m = 0;
    for (std::size_t k = b; k < b + kSpan; ++k) {
      a += ch1[k];
      m += mic[k];
    }
    return db(a, m);
  };
  if (meeting.far && meeting.microphone_hears_far) {
    // Each block counted once, however many of the windows hold it.
    const auto echo_over = [&](std::size_t begin, std::size_t end) -> std::optional<double> {
      std::vector<bool> counted(blocks, false);
      for (std::size_t b = begin; b + kSpan <= end; ++b) {
        if (far_only(b)) {
          std::fill(counted.begin() + static_cast<long>(b),
                    counted.begin() + static_cast<long>(b + kSpan), true);
        }
      }
      double a = 0, m = 0;
      for (std::size_t b = 0; b < blocks; ++b) {
        if (counted[b]) {
          a += ch1[b];
          m += mic[b];
        }
      }
      return m > 0 ? std::optional(db(a, m)) : std::nullopt;
    };
    figures.echo_db = echo_over(from, std::min(event_block, blocks));
    if (meeting.event_seconds) {
      figures.echo_after_db = echo_over(event_block + 30, blocks);
      // The first far-only window after the event from which every far-only window of the next
      // second is at least 20 dB down.
      std::vector<std::size_t> windows;
      for (std::size_t b = event_block; b + kSpan <= blocks; ++b) {
        if (far_only(b)) {
          windows.push_back(b);
        }
      }
      figures.recovery_never = true;
      for (std::size_t i = 0; i < windows.size(); ++i) {
        bool settled = true;
        unsigned counted = 0;
        for (std::size_t j = i; j < windows.size() && windows[j] < windows[i] + 10; ++j) {
          settled = settled && window_db(windows[j]) <= -20;
          ++counted;
        }
        if (settled && counted >= 3) {
          figures.recovery_s = static_cast<double>(windows[i] - event_block) / 10;
          figures.recovery_never = false;
          break;
        }
      }
    }
  }

  // Gating: with no echo in the microphone, every 100 ms block of talk should reach channel 1.
  if (!meeting.microphone_hears_far || !meeting.far) {
    const double loudest =
        *std::max_element(mic.begin() + 10, mic.begin() + static_cast<long>(blocks));
    unsigned gated = 0;
    for (std::size_t b = 10; b < blocks; ++b) {
      if (mic[b] < 1e-3 * loudest) {
        continue;
      }
      ++figures.talk_blocks;
      const double d = db(ch1[b], mic[b]);
      if (!figures.worst_block_db || d < *figures.worst_block_db) {
        figures.worst_block_db = d;
        figures.worst_block_s = static_cast<double>(b) / 10;
      }
      gated += d < -3 ? 1 : 0;
    }
    figures.gated = gated;
  }

  // Channel 1 should carry the local voice whole: its gaps are counted against the local voice
  // as the microphone heard it (a canceller rightly leaves silence where only echo was), and so
  // not at all where nobody talks in the room.
  if (meeting.local) {
    figures.gaps_ch1 = gaps_in(meeting.channel1, alignment.microphone_local);
  }
  figures.gaps_ch2 = gaps_in(meeting.channel2, alignment.reference);
  return figures;
}

}  // namespace pemvira::bench
