/*
 * Generates repeatable noise and, from a recording and its reference, works out where the
 * recording slipped, fell silent or stopped matching. Samples go through track_lag, which walks
 * the recording in whole windows and lets a Tracker score each against the reference. Its matches,
 * with the silent_runs of both recording and reference, feed find_gaps; median_lag needs the
 * matches alone. All of these count positions in frames and share one sign rule: a reference frame
 * is the recording frame minus the lag. Only NoiseSource keeps state between calls.
 */
#include "meeting_signal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace pemvira::bench {
namespace {

// Energy below this per sample (on a ±1 scale) counts as silence: the noise runs near 0.3.
constexpr double kSilentEnergy = 1e-6;

struct Peak {
  long lag = 0;
  // No correlation is lower than −1, so a Peak still holding this value means that no lag could be
  // scored; its lag of 0 then means nothing.
  double correlation = -1;
  double fraction = 0;  // parabolic refinement, within ±0.5 frame
};

class Tracker {
 public:
  Tracker(const std::vector<std::int16_t>& recording, unsigned channels, unsigned channel,
          const std::vector<std::int16_t>& reference)
      : reference_(reference.size()), energy_(reference.size() + 1, 0.0) {
    // Integer division drops a trailing incomplete frame.
    const std::size_t frames = recording.size() / channels;
    recording_.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
      recording_[i] = static_cast<float>(recording[i * channels + channel]) / 32768.0f;
    }
    for (std::size_t i = 0; i < reference.size(); ++i) {
      reference_[i] = static_cast<float>(reference[i]) / 32768.0f;
      // One entry more than the samples, with energy_[0] = 0, lets any window's energy be had by a
      // single subtraction, however many lags are tried.
      energy_[i + 1] = energy_[i] + static_cast<double>(reference_[i]) * reference_[i];
    }
  }

  std::size_t frames() const { return recording_.size(); }

  double recording_energy(std::size_t begin, std::size_t window) const {
    double sum = 0;
    for (std::size_t i = begin; i < begin + window; ++i) {
      sum += static_cast<double>(recording_[i]) * recording_[i];
    }
    return sum;
  }

  // Energy of the reference window that lag `lag` puts under the recording window at `begin`;
  // negative when that window is not wholly inside the reference.
  double reference_energy(std::size_t begin, std::size_t window, long lag) const {
    // For example, begin 2048 and lag 100 with a window of 1024 cover reference frames 1948 to
    // 2971, so the energy is energy_[2972] − energy_[1948].
    const long start = static_cast<long>(begin) - lag;
    if (start < 0 || static_cast<std::size_t>(start) + window > reference_.size()) {
      return -1;
    }
    return energy_[static_cast<std::size_t>(start) + window] -
           energy_[static_cast<std::size_t>(start)];
  }

  // Scores every lag from low to high, both included, by normalised correlation. The caller passes
  // the window's own energy, computed once for all lags; it must be above zero because the score
  // divides by its root.
  Peak search(std::size_t begin, std::size_t window, long low, long high,
              double recording_energy) const {
    Peak best;
    std::vector<double> scores;
    scores.reserve(static_cast<std::size_t>(high - low + 1));
    for (long lag = low; lag <= high; ++lag) {
      const double energy = reference_energy(begin, window, lag);
      double score = -1;
      // Also rejects the −1 of a window outside the reference, so the pointer arithmetic below
      // stays within reference_.
      if (energy > kSilentEnergy * static_cast<double>(window)) {
        const float* a = recording_.data() + begin;
        const float* b = reference_.data() + (static_cast<long>(begin) - lag);
        float sum = 0;
        for (std::size_t i = 0; i < window; ++i) {
          sum += a[i] * b[i];
        }
        score = sum / std::sqrt(recording_energy * energy);
      }
      // Unusable lags are stored too, as −1, so that index i always stands for lag low + i.
      scores.push_back(score);
      // The strict comparison keeps the lowest lag when scores tie.
      if (score > best.correlation) {
        best.correlation = score;
        best.lag = lag;
      }
    }
    const std::size_t at = static_cast<std::size_t>(best.lag - low);
    if (at > 0 && at + 1 < scores.size()) {
      const double left = scores[at - 1], mid = scores[at], right = scores[at + 1];
      // Fits a parabola through the peak and its two neighbours; a negative bend means it has a
      // maximum. Scores 0.80, 0.90, 0.85 give a bend of −0.15 and a fraction of 0.5 × −0.05 /
      // −0.15 ≈ +0.17, towards the higher right neighbour.
      const double bend = left - 2 * mid + right;
      if (bend < 0) {
        best.fraction = std::clamp(0.5 * (left - right) / bend, -0.5, 0.5);
      }
    }
    return best;
  }

 private:
  std::vector<float> recording_;
  std::vector<float> reference_;
  std::vector<double> energy_;  // prefix sums of the reference's squares
};

}  // namespace

// A xorshift state of zero would stay zero for ever, so the lowest bit is forced on. Seeds 4 and 5
// therefore give the same noise.
NoiseSource::NoiseSource(std::uint64_t seed, float amplitude)
    : state_(seed | 1), amplitude_(amplitude) {}

float NoiseSource::next() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 7;
  state_ ^= state_ << 17;
  // The top 24 bits fit a float exactly, which gives values from −1 up to but not including 1.
  const float white = static_cast<float>(state_ >> 40) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
  history_[position_++ % 4] = white;
  // A four-tap average: its first null is at a quarter of the rate (12 kHz at 48 kHz).
  const float smooth = (history_[0] + history_[1] + history_[2] + history_[3]) / 4.0f;
  // Averaging four independent values halves their RMS level, and the factor 2 restores it. Peaks
  // can thus reach twice the amplitude: ±0.6 for 0.3.
  return smooth * amplitude_ * 2.0f;
}

std::vector<SilentRun> silent_runs(const std::vector<std::int16_t>& interleaved, unsigned channels,
                                   unsigned channel, std::size_t min_frames,
                                   std::int16_t threshold) {
  std::vector<SilentRun> runs;
  const std::size_t frames = interleaved.size() / channels;
  std::size_t begin = 0;
  std::size_t length = 0;
  // The extra pass at i == frames counts as not quiet, which closes a run that lasts to the end of
  // the recording.
  for (std::size_t i = 0; i <= frames; ++i) {
    const bool quiet =
        i < frames && std::abs(static_cast<int>(interleaved[i * channels + channel])) < threshold;
    if (quiet) {
      if (length++ == 0) {
        begin = i;
      }
    } else {
      if (length >= min_frames) {
        runs.push_back({begin, length});
      }
      length = 0;
    }
  }
  return runs;
}

std::vector<WindowMatch> track_lag(const std::vector<std::int16_t>& recording, unsigned channels,
                                   unsigned channel, const std::vector<std::int16_t>& reference,
                                   const TrackOptions& options) {
  const Tracker tracker(recording, channels, channel, reference);
  const std::size_t window = options.window;
  std::vector<WindowMatch> matches;
  std::optional<long> previous;
  // Windows do not overlap, and a remainder shorter than a window is not tracked.
  for (std::size_t begin = 0; begin + window <= tracker.frames(); begin += window) {
    WindowMatch match{begin, std::nullopt, 0, false};
    const double energy = tracker.recording_energy(begin, window);
    if (previous) {
      const double expected = tracker.reference_energy(begin, window, *previous);
      // The reference is judged at the last accepted lag, before the recording's own silence, so
      // silence in both is marked as reference_silent and not left as a plain miss. A negative
      // value means outside the reference, not silent.
      if (expected >= 0 && expected < kSilentEnergy * static_cast<double>(window)) {
        match.reference_silent = true;
        matches.push_back(match);
        continue;
      }
    }
    if (energy < kSilentEnergy * static_cast<double>(window)) {
      matches.push_back(match);  // a silent window matches nothing
      continue;
    }
    Peak peak;
    if (previous) {
      peak = tracker.search(begin, window, *previous - options.narrow, *previous + options.narrow,
                            energy);
    }
    // The first window arrives here with the initial −1 and is searched widely around lag 0. Later
    // windows come here only when the narrow search fell short.
    if (peak.correlation < options.accept) {
      const long centre = previous.value_or(0);
      peak = tracker.search(begin, window, centre - options.wide, centre + options.wide, energy);
    }
    match.correlation = peak.correlation;
    if (peak.correlation >= options.accept) {
      match.lag = static_cast<double>(peak.lag) + peak.fraction;
      // A rejected window leaves previous alone, so the next search still starts from the last
      // accepted lag. Only the whole-frame part is kept, since search steps in whole frames.
      previous = peak.lag;
    }
    matches.push_back(match);
  }
  return matches;
}

std::vector<Gap> find_gaps(const std::vector<WindowMatch>& matches,
                           const std::vector<SilentRun>& recording_silences,
                           const std::vector<SilentRun>& reference_silences, double rate,
                           double min_ms, double merge_ms) {
  struct Event {
    double at;         // seconds
    double slip_ms;    // step of the lag: + inserted, − dropped
    double silent_ms;  // silent run where the reference has sound
    double hole_ms;    // windows found nowhere
  };
  std::vector<Event> events;
  const double to_ms = 1000.0 / rate;

  // Steps of the lag between matched windows, and unmatched stretches with sound in the
  // reference (each unmatched window counts whole).
  std::optional<double> last_lag;
  double hole_ms = 0;
  double hole_at = 0;
  for (const WindowMatch& match : matches) {
    if (match.reference_silent) {
      continue;
    }
    if (!match.lag) {
      if (!last_lag) {
        continue;  // before the first match: the recording's start, not a gap
      }
      if (hole_ms == 0) {
        hole_at = static_cast<double>(match.begin) / rate;
      }
      // The distance between the first two windows stands for the length of each, so the windows
      // must be evenly spaced, as track_lag makes them: 1024 frames at 48 kHz add 21.3 ms.
      hole_ms +=
          static_cast<double>(matches.size() > 1 ? matches[1].begin - matches[0].begin : 0) * to_ms;
      continue;
    }
    if (hole_ms > 0) {
      events.push_back({hole_at, 0, 0, hole_ms});
      hole_ms = 0;
    }
    if (last_lag) {
      // After a hole this still compares with the lag before it. A lag going from 100 to 580
      // frames at 48 kHz is a step of +10 ms.
      const double step = (*match.lag - *last_lag) * to_ms;
      if (std::fabs(step) >= min_ms) {
        events.push_back({static_cast<double>(match.begin) / rate, step, 0, 0});
      }
    }
    // Updated even when the step was too small to report, so slow drift between the clocks never
    // adds up to an event.
    last_lag = match.lag;
  }
  if (hole_ms > 0) {
    events.push_back({hole_at, 0, 0, hole_ms});
  }

  // Silent runs of the recording after its start, unless the reference is silent at the same
  // place.
  const auto first_match =
      std::find_if(matches.begin(), matches.end(),
                   [](const WindowMatch& match) { return match.lag.has_value(); });
  // With no match at all, SIZE_MAX makes the loop below skip the runs, as nothing places them in
  // the reference.
  const std::size_t start = first_match != matches.end() ? first_match->begin : SIZE_MAX;
  std::size_t m = 0;
  for (const SilentRun& run : recording_silences) {
    const double ms = static_cast<double>(run.length) * to_ms;
    if (ms < min_ms || run.begin < start) {
      continue;
    }
    // m only moves forward, so recording_silences must be in order of begin, as silent_runs
    // returns them.
    while (m + 1 < matches.size() && matches[m + 1].begin <= run.begin) {
      ++m;
    }
    // The lag nearest before the run tells where in the reference it falls.
    std::optional<double> lag;
    for (std::size_t k = m + 1; k-- > 0 && !lag;) {
      lag = matches[k].lag;
    }
    bool inherited = false;
    if (lag) {
      const double from = static_cast<double>(run.begin) - *lag;
      const double to = from + static_cast<double>(run.length);
      for (const SilentRun& source : reference_silences) {
        const double s_from = static_cast<double>(source.begin);
        const double s_to = s_from + static_cast<double>(source.length);
        // Each end may miss by 5 ms, 240 frames at 48 kHz. A run that maps to reference frames
        // 47520–48480 is inherited from a source silence covering at least 47760–48240.
        if (s_from <= from + rate * 0.005 && s_to >= to - rate * 0.005) {
          inherited = true;
          break;
        }
      }
    }
    if (!inherited) {
      events.push_back({static_cast<double>(run.begin) / rate, 0, ms, 0});
    }
  }

  std::sort(events.begin(), events.end(),
            [](const Event& a, const Event& b) { return a.at < b.at; });
  // One gap's size: the silence or unmatched stretch it shows, or the audio it dropped (a net
  // step back of the lag, beyond what silence made up for), whichever is larger.
  std::vector<Gap> gaps;
  // The −1e9 in last means that no gap is open yet; it also makes the first event start one.
  double slip = 0, silent = 0, hole = 0, first = 0, last = -1e9;
  const auto close = [&] {
    if (last > -1e9) {
      // With 5 ms of silence and a net slip of −15 ms, 20 ms were dropped: max(5, 0, 5 + 15) = 20.
      gaps.push_back({first, std::max({silent, hole, silent - slip}), slip, silent, hole});
    }
  };
  for (const Event& event : events) {
    // Distance is measured from the previous event, not the gap's first, so a chain can outlast
    // merge_ms: with 100 ms, events at 1.00, 1.08 and 1.16 s form one gap at 1.00.
    if ((event.at - last) * 1000.0 > merge_ms) {
      close();
      first = event.at;
      slip = silent = hole = 0;
    }
    slip += event.slip_ms;
    silent += event.silent_ms;
    hole += event.hole_ms;
    last = event.at;
  }
  close();
  return gaps;
}

std::optional<double> median_lag(const std::vector<WindowMatch>& matches, double rate,
                                 double from_seconds, double to_seconds) {
  std::vector<double> lags;
  for (const WindowMatch& match : matches) {
    const double at = static_cast<double>(match.begin) / rate;
    if (match.lag && at >= from_seconds && at < to_seconds) {
      lags.push_back(*match.lag);
    }
  }
  if (lags.empty()) {
    return std::nullopt;
  }
  // Only the middle element needs its sorted place. For an even count it is the upper of the two
  // middle values: 100, 101, 103, 110 give 103.
  std::nth_element(lags.begin(), lags.begin() + static_cast<long>(lags.size() / 2), lags.end());
  return lags[lags.size() / 2];
}

}  // namespace pemvira::bench
