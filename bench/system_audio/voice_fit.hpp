// Finding a known signal (a talker's speech, as it was played) in a recording that also carries
// other sound: where it is, by cross-correlation over windows of a few seconds, and what of the
// recording it accounts for, by a short least-squares filter of the signal fitted piece by piece.
// The filter takes in the gain, the phase a high-pass or a resampler adds, and fractions of a
// sample of delay. Rate controls move the lag all the time, by up to a hundred frames a second
// while one steers hard, and a dropped or repeated block makes it jump; so each piece is short
// (50 ms), and its lag is the one of the best-matching smooth path through the pieces' few best
// matches. What the fit leaves, the residual, is everything else the recording carries.
#pragma once

#include <cstddef>
#include <vector>

namespace pemvira::bench {

// A window of the signal, or a piece of it.
struct FitWindow {
  std::size_t source_begin = 0;  // its first sample in the signal
  std::size_t length = 0;
  bool found = false;  // matched well enough to tell where it is
  long lag = 0;        // recording frame minus signal sample
  double correlation = 0;
  std::size_t frame() const {
    return static_cast<std::size_t>(static_cast<long>(source_begin) + lag);
  }
};

struct SignalFit {
  std::vector<FitWindow> windows;  // consecutive windows of the signal
  std::vector<FitWindow> pieces;   // the pieces fitted, found where they matched well
  std::vector<float> component;    // the signal's part of the recording, on its frames
};

struct FitOptions {
  std::size_t window = 2 * 48000;   // signal samples per window
  long search = 12000;              // lags tried either side of the recording's overall lag
  std::size_t piece = 48000 / 20;   // signal samples per filter
  std::size_t context = 48000 / 8;  // signal samples around a piece its lag is looked for over
  long acquire = 720;               // lags tried either side of a piece's, from its windows
  long track = 24;                  // frames a lag may move from one piece to the next
  double jump_cost = 0.6;           // correlation a path gives up to jump further
  unsigned taps = 48;
  unsigned taps_before = 12;  // of them, taps ahead of the lag
  double accept = 0.2;        // least normalised correlation of a window that counts as found
  double trust = 0.5;         // least normalised correlation of a piece to pair by
  // Windows of another fit of the same signal on the same frames (a cleaner recording of it): a
  // window is found where the guide's is, its lag looked for within `guide_spread` of theirs.
  // For a weak trace of the signal, such as the echo a canceller leaves (with a small `acquire`
  // for its pieces too).
  const std::vector<FitWindow>* guide = nullptr;
  long guide_spread = 960;
};

// Lag (recording frame minus signal sample) at which `signal` matches `recording` best over the
// whole of both, and the normalised correlation there.
struct Lag {
  long frames = 0;
  double correlation = 0;
};
Lag best_lag(const std::vector<float>& recording, const std::vector<float>& signal);

SignalFit fit_signal(const std::vector<float>& recording, const std::vector<float>& signal,
                     const FitOptions& options = {});

}  // namespace pemvira::bench
