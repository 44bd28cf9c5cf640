#include "voice_fit.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace pemvira::bench {
namespace {

using Complex = std::complex<double>;

std::size_t power_of_two_at_least(std::size_t n) {
  std::size_t size = 1;
  while (size < n) {
    size <<= 1;
  }
  return size;
}

// In place, iterative radix 2; `inverse` leaves out the 1/n.
void fft(std::vector<Complex>& a, bool inverse) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) {
      j ^= bit;
    }
    j ^= bit;
    if (i < j) {
      std::swap(a[i], a[j]);
    }
  }
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const double angle = 2 * std::numbers::pi / static_cast<double>(length) * (inverse ? 1 : -1);
    const Complex step(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += length) {
      Complex w(1);
      for (std::size_t k = 0; k < length / 2; ++k) {
        const Complex u = a[i + k];
        const Complex v = a[i + k + length / 2] * w;
        a[i + k] = u + v;
        a[i + k + length / 2] = u - v;
        w *= step;
      }
    }
  }
}

// c[d] = sum over t of b[t] * a[t + d], for d in [0, a.size()): a circular correlation that does
// not wrap for the lags asked, as b is no longer than a.
std::vector<double> correlate(const std::vector<float>& a, const std::vector<float>& b,
                              std::size_t size) {
  std::vector<Complex> fa(size), fb(size);
  std::copy(a.begin(), a.end(), fa.begin());
  std::copy(b.begin(), b.end(), fb.begin());
  fft(fa, false);
  fft(fb, false);
  for (std::size_t i = 0; i < size; ++i) {
    fa[i] *= std::conj(fb[i]);
  }
  fft(fa, true);
  std::vector<double> c(size);
  for (std::size_t i = 0; i < size; ++i) {
    c[i] = fa[i].real() / static_cast<double>(size);
  }
  return c;
}

double energy(const std::vector<float>& x, long begin, long end) {
  double sum = 0;
  for (long i = std::max(begin, 0L); i < std::min(end, static_cast<long>(x.size())); ++i) {
    sum += static_cast<double>(x[static_cast<std::size_t>(i)]) * x[static_cast<std::size_t>(i)];
  }
  return sum;
}

float at(const std::vector<float>& x, long i) {
  return i >= 0 && i < static_cast<long>(x.size()) ? x[static_cast<std::size_t>(i)] : 0.0f;
}

// Solves the symmetric positive definite system a x = b (a row-major, n by n) by Cholesky.
std::vector<double> solve(std::vector<double> a, std::vector<double> b, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) {
    double d = a[j * n + j];
    for (std::size_t k = 0; k < j; ++k) {
      d -= a[j * n + k] * a[j * n + k];
    }
    d = std::sqrt(std::max(d, 1e-30));
    a[j * n + j] = d;
    for (std::size_t i = j + 1; i < n; ++i) {
      double s = a[i * n + j];
      for (std::size_t k = 0; k < j; ++k) {
        s -= a[i * n + k] * a[j * n + k];
      }
      a[i * n + j] = s / d;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < i; ++k) {
      b[i] -= a[i * n + k] * b[k];
    }
    b[i] /= a[i * n + i];
  }
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t k = i + 1; k < n; ++k) {
      b[i] -= a[k * n + i] * b[k];
    }
    b[i] /= a[i * n + i];
  }
  return b;
}

// The normalised correlation of one stretch of the signal with the recording at each lag from
// `around - lags` to `around + lags`.
std::vector<double> lag_curve(const std::vector<float>& recording, const std::vector<float>& signal,
                              std::size_t begin, std::size_t length, long around, long lags) {
  const long first = static_cast<long>(begin) + around - lags;
  std::vector<float> segment(length + 2 * static_cast<std::size_t>(lags));
  for (std::size_t u = 0; u < segment.size(); ++u) {
    segment[u] = at(recording, first + static_cast<long>(u));
  }
  const std::vector<float> piece(signal.begin() + static_cast<long>(begin),
                                 signal.begin() + static_cast<long>(begin + length));
  const auto c = correlate(segment, piece, power_of_two_at_least(segment.size()));
  const double piece_energy = energy(piece, 0, static_cast<long>(length));
  // Energy of the recording under the stretch at each lag, from running sums.
  std::vector<double> running(segment.size() + 1, 0.0);
  for (std::size_t u = 0; u < segment.size(); ++u) {
    running[u + 1] = running[u] + static_cast<double>(segment[u]) * segment[u];
  }
  std::vector<double> curve(static_cast<std::size_t>(2 * lags + 1));
  for (std::size_t d = 0; d < curve.size(); ++d) {
    // A silent stretch of the recording matches nothing (the transform's rounding is not a match).
    const double under = running[d + length] - running[d];
    curve[d] = under > 1e-9 && piece_energy > 1e-9 ? c[d] / std::sqrt(piece_energy * under) : 0.0;
  }
  return curve;
}

// The best lag of one window of the signal within `lags` either side of `around`.
Lag window_lag(const std::vector<float>& recording, const std::vector<float>& signal,
               std::size_t begin, std::size_t length, long around, long lags) {
  const auto curve = lag_curve(recording, signal, begin, length, around, lags);
  const auto best = std::max_element(curve.begin(), curve.end());
  return {around - lags + static_cast<long>(best - curve.begin()), std::max(*best, 0.0)};
}

// The lags a piece could have: the highest peaks of its correlation, best first.
std::vector<Lag> candidates(const std::vector<double>& curve, long first, std::size_t most) {
  std::vector<Lag> peaks;
  for (std::size_t d = 0; d < curve.size(); ++d) {
    const bool peak =
        (d == 0 || curve[d] >= curve[d - 1]) && (d + 1 == curve.size() || curve[d] > curve[d + 1]);
    if (peak && curve[d] > 0.1) {
      peaks.push_back({first + static_cast<long>(d), curve[d]});
    }
  }
  std::sort(peaks.begin(), peaks.end(),
            [](const Lag& a, const Lag& b) { return a.correlation > b.correlation; });
  if (peaks.size() > most) {
    peaks.resize(most);
  }
  return peaks;
}

// Fits the filter for one piece of the signal at `lag` and writes its part of the recording into
// `component`.
void fit_piece(const std::vector<float>& recording, const std::vector<float>& signal,
               std::size_t piece_begin, std::size_t length, long lag, const FitOptions& options,
               std::vector<float>& component) {
  const std::size_t taps = options.taps;
  const long begin = static_cast<long>(piece_begin);
  const long end = begin + static_cast<long>(length);
  const long shift = lag - static_cast<long>(options.taps_before);
  // Tap j weighs signal sample n - shift - j for recording frame n.
  // The signal's autocorrelation over the window alone (zero outside it) keeps the system
  // positive definite; the ridge settles the taps where the speech has no energy (espeak's
  // voices end at 11 kHz).
  std::vector<double> auto_correlation(taps, 0.0), cross(taps, 0.0);
  for (long t = begin; t < end; ++t) {
    const double s = signal[static_cast<std::size_t>(t)];
    for (std::size_t m = 0; m < taps; ++m) {
      if (t + static_cast<long>(m) < end) {
        auto_correlation[m] += s * signal[static_cast<std::size_t>(t) + m];
      }
      cross[m] += s * at(recording, t + shift + static_cast<long>(m));
    }
  }
  std::vector<double> normal(taps * taps);
  for (std::size_t i = 0; i < taps; ++i) {
    for (std::size_t j = 0; j < taps; ++j) {
      normal[i * taps + j] = auto_correlation[i > j ? i - j : j - i];
    }
    normal[i * taps + i] += 1e-4 * auto_correlation[0] + 1e-12;
  }
  const std::vector<double> h = solve(std::move(normal), std::move(cross), taps);
  const long from = std::max(begin + lag, 0L);
  const long to = std::min(end + lag, static_cast<long>(recording.size()));
  for (long n = from; n < to; ++n) {
    double sum = 0;
    for (std::size_t j = 0; j < taps; ++j) {
      sum += h[j] * at(signal, n - shift - static_cast<long>(j));
    }
    component[static_cast<std::size_t>(n)] = static_cast<float>(sum);
  }
}

// Sums of `factor` samples at a time: speech keeps enough below 3 kHz to be found by.
std::vector<float> decimated(const std::vector<float>& x, std::size_t factor) {
  std::vector<float> out(x.size() / factor, 0.0f);
  for (std::size_t i = 0; i < out.size() * factor; ++i) {
    out[i / factor] += x[i];
  }
  return out;
}

}  // namespace

// Found at an eighth of the rate first (a sixth of the work), then to the frame around it.
Lag best_lag(const std::vector<float>& recording, const std::vector<float>& signal) {
  constexpr std::size_t kFactor = 8;
  const std::vector<float> coarse_recording = decimated(recording, kFactor);
  const std::vector<float> coarse_signal = decimated(signal, kFactor);
  const std::size_t size = power_of_two_at_least(coarse_recording.size() + coarse_signal.size());
  const auto c = correlate(coarse_recording, coarse_signal, size);
  long coarse = 0;
  double coarse_peak = -1;
  for (std::size_t i = 0; i < size; ++i) {
    const long lag = i < coarse_recording.size() ? static_cast<long>(i)
                                                 : static_cast<long>(i) - static_cast<long>(size);
    if (lag > -static_cast<long>(coarse_signal.size()) && std::abs(c[i]) > coarse_peak) {
      coarse_peak = std::abs(c[i]);
      coarse = lag * static_cast<long>(kFactor);
    }
  }
  Lag best;
  double peak = -1;
  for (long lag = coarse - static_cast<long>(kFactor); lag <= coarse + static_cast<long>(kFactor);
       ++lag) {
    double sum = 0;
    const long from = std::max(0L, lag);
    const long to =
        std::min(static_cast<long>(recording.size()), static_cast<long>(signal.size()) + lag);
    for (long n = from; n < to; ++n) {
      sum += static_cast<double>(recording[static_cast<std::size_t>(n)]) *
             signal[static_cast<std::size_t>(n - lag)];
    }
    if (std::abs(sum) > peak) {
      peak = std::abs(sum);
      best.frames = lag;
    }
  }
  const double norm = std::sqrt(energy(recording, 0, static_cast<long>(recording.size())) *
                                energy(signal, 0, static_cast<long>(signal.size())));
  best.correlation = norm > 0 ? peak / norm : 0;
  return best;
}

SignalFit fit_signal(const std::vector<float>& recording, const std::vector<float>& signal,
                     const FitOptions& options) {
  SignalFit fit;
  fit.component.assign(recording.size(), 0.0f);
  if (recording.empty() || signal.size() < options.window / 3) {
    return fit;
  }
  const Lag overall = options.guide != nullptr ? Lag{} : best_lag(recording, signal);
  // Whole windows, and a last shorter one when it is at least a third of a window.
  for (std::size_t b = 0; b + options.window / 3 <= signal.size(); b += options.window) {
    fit.windows.push_back(
        {.source_begin = b, .length = std::min(options.window, signal.size() - b)});
  }
  std::vector<double> energies;
  for (const FitWindow& w : fit.windows) {
    energies.push_back(energy(signal, static_cast<long>(w.source_begin),
                              static_cast<long>(w.source_begin + w.length)) /
                       static_cast<double>(w.length));
  }
  const double loudest = *std::max_element(energies.begin(), energies.end());
  for (std::size_t k = 0; k < energies.size(); ++k) {
    FitWindow& window = fit.windows[k];
    // A window of the signal that is nearly silent has nothing to find.
    if (options.guide != nullptr) {
      if (k < options.guide->size() && (*options.guide)[k].found) {
        const Lag lag = window_lag(recording, signal, window.source_begin, window.length,
                                   (*options.guide)[k].lag, options.guide_spread);
        window.lag = lag.frames;
        window.correlation = lag.correlation;
        window.found = true;
      }
    } else if (energies[k] > 1e-4 * loudest) {
      const Lag lag = window_lag(recording, signal, window.source_begin, window.length,
                                 overall.frames, options.search);
      window.lag = lag.frames;
      window.correlation = lag.correlation;
      window.found = lag.correlation >= options.accept;
    }
  }
  // The windows' lag at any sample of the signal: a line between the centres of the found
  // windows around it.
  std::vector<std::pair<double, double>> lags;  // signal sample, lag
  for (const FitWindow& w : fit.windows) {
    if (w.found) {
      lags.emplace_back(static_cast<double>(w.source_begin + w.length / 2),
                        static_cast<double>(w.lag));
    }
  }
  if (lags.empty()) {
    return fit;
  }
  const auto lag_at = [&](double sample) {
    if (sample <= lags.front().first) {
      return lags.front().second;
    }
    for (std::size_t i = 1; i < lags.size(); ++i) {
      if (sample <= lags[i].first) {
        const auto& [x0, y0] = lags[i - 1];
        const auto& [x1, y1] = lags[i];
        return y0 + (y1 - y0) * (sample - x0) / (x1 - x0);
      }
    }
    return lags.back().second;
  };
  // Each piece's lag: among the best few matches of its context near the windows' lag, the path
  // through the pieces that matches best, where a jump of the lag between neighbours costs
  // `jump_cost`. The lag moves by a few frames a piece while a rate control steers and jumps when
  // audio is dropped or repeated; voiced speech also matches one pitch period off, for a piece
  // or two, which the path does not follow.
  struct Step {
    std::size_t begin;
    std::vector<Lag> lags;
    std::vector<double> score;
    std::vector<std::size_t> from;
  };
  std::vector<Step> steps;
  for (std::size_t b = 0; b < signal.size(); b += options.piece) {
    const std::size_t length = std::min(options.piece, signal.size() - b);
    const double piece_energy =
        energy(signal, static_cast<long>(b), static_cast<long>(b + length)) /
        static_cast<double>(length);
    if (length < options.taps * 4 || piece_energy < 1e-5 * loudest) {
      continue;
    }
    const long from_windows = std::lround(lag_at(static_cast<double>(b + length / 2)));
    const std::size_t context_begin =
        b > options.context / 2 - length / 2 ? b - (options.context / 2 - length / 2) : 0;
    const std::size_t context = std::min(options.context, signal.size() - context_begin);
    Step step{.begin = b,
              .lags = candidates(lag_curve(recording, signal, context_begin, context, from_windows,
                                           options.acquire),
                                 from_windows - options.acquire, 4),
              .score = {},
              .from = {}};
    if (step.lags.empty()) {
      step.lags.push_back({from_windows, 0});
    }
    for (const Lag& lag : step.lags) {
      double best = 0;
      std::size_t from = 0;
      if (!steps.empty()) {
        const Step& before = steps.back();
        const auto drift = static_cast<long>((b - before.begin) / options.piece) * options.track;
        best = -1e9;
        for (std::size_t k = 0; k < before.lags.size(); ++k) {
          const double cost =
              std::abs(lag.frames - before.lags[k].frames) <= drift ? 0.0 : options.jump_cost;
          if (before.score[k] - cost > best) {
            best = before.score[k] - cost;
            from = k;
          }
        }
      }
      step.score.push_back(best + lag.correlation);
      step.from.push_back(from);
    }
    steps.push_back(std::move(step));
  }
  if (steps.empty()) {
    return fit;
  }
  std::vector<std::size_t> path(steps.size());
  path.back() = static_cast<std::size_t>(
      std::max_element(steps.back().score.begin(), steps.back().score.end()) -
      steps.back().score.begin());
  for (std::size_t i = steps.size() - 1; i > 0; --i) {
    path[i - 1] = steps[i].from[path[i]];
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::size_t b = steps[i].begin;
    const std::size_t length = std::min(options.piece, signal.size() - b);
    const Lag& lag = steps[i].lags[path[i]];
    fit_piece(recording, signal, b, length, lag.frames, options, fit.component);
    fit.pieces.push_back({.source_begin = b,
                          .length = length,
                          .found = lag.correlation >= options.trust,
                          .lag = lag.frames,
                          .correlation = lag.correlation});
  }
  return fit;
}

}  // namespace pemvira::bench
