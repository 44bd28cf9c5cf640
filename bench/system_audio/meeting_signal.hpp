// The signals of the long-meeting benchmark and what is read from their recordings.
//
// Each side of the meeting plays its own band-limited noise: it never repeats and never falls
// silent, so a recording of it can be matched against another recording of the same source at
// any moment. The match gives, window by window, how far behind the reference a recording runs;
// a lost or inserted block shows as a step in that lag, a dropout as a silent run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pemvira::bench {

// Band-limited noise from a fixed seed, sample after sample: a xorshift generator smoothed by a
// short moving average, so that a recording resampled by a fraction of a sample still matches.
class NoiseSource {
 public:
  explicit NoiseSource(std::uint64_t seed, float amplitude = 0.3f);
  float next();

 private:
  std::uint64_t state_;
  float amplitude_;
  float history_[4] = {};
  unsigned position_ = 0;
};

// A run of near-silence in one channel, in frames.
struct SilentRun {
  std::size_t begin;
  std::size_t length;
};

// Runs of at least `min_frames` frames whose samples all stay below `threshold`, in channel
// `channel` of an interleaved recording.
std::vector<SilentRun> silent_runs(const std::vector<std::int16_t>& interleaved, unsigned channels,
                                   unsigned channel, std::size_t min_frames,
                                   std::int16_t threshold = 8);

// Where one window of a recording was found in its reference.
struct WindowMatch {
  std::size_t begin;              // first frame of the window in the recording
  std::optional<double> lag;      // recording frame minus reference frame, when found
  double correlation = 0;         // normalised correlation of the best match
  bool reference_silent = false;  // nothing to match against there
};

struct TrackOptions {
  std::size_t window = 1024;  // frames per window
  long narrow = 32;           // lags tried around the previous one
  long wide = 48000;          // lags tried either side when the narrow search fails
  double accept = 0.5;        // least normalised correlation that counts as found
};

// Follows channel `channel` of `recording` (interleaved, `channels` wide) through the mono
// `reference`, window by window. Both run at the same rate.
std::vector<WindowMatch> track_lag(const std::vector<std::int16_t>& recording, unsigned channels,
                                   unsigned channel, const std::vector<std::int16_t>& reference,
                                   const TrackOptions& options = {});

// A gap: audio lost, delayed or replaced by silence, as one event.
struct Gap {
  double at_seconds;     // where in the recording
  double ms;             // how much audio is missing or was inserted
  double slip_ms = 0;    // net step of the lag: + delayed (silence inserted), − audio dropped
  double silent_ms = 0;  // silent where the reference has sound
  double hole_ms = 0;    // found nowhere in the reference
};

// Gaps of at least `min_ms` in a tracked recording: steps of the lag, windows that match nowhere
// while the reference carries sound, and silent runs of the recording where the reference is not
// silent. Events closer than `merge_ms` to each other are one gap.
std::vector<Gap> find_gaps(const std::vector<WindowMatch>& matches,
                           const std::vector<SilentRun>& recording_silences,
                           const std::vector<SilentRun>& reference_silences, double rate,
                           double min_ms = 2.0, double merge_ms = 100.0);

// The median lag (frames) of the matched windows that begin within [from, to) seconds.
std::optional<double> median_lag(const std::vector<WindowMatch>& matches, double rate,
                                 double from_seconds, double to_seconds);

}  // namespace pemvira::bench
