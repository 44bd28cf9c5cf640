#include "voice_fit.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>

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

// The best lag of one window of the signal within `lags` either side of `around`.
Lag window_lag(const std::vector<float>& recording, const std::vector<float>& signal,
               std::size_t begin, std::size_t length, long around, long lags) {
  const long first = static_cast<long>(begin) + around - lags;
  std::vector<float> segment(length + 2 * static_cast<std::size_t>(lags));
  for (std::size_t u = 0; u < segment.size(); ++u) {
    segment[u] = at(recording, first + static_cast<long>(u));
  }
  const std::vector<float> piece(signal.begin() + static_cast<long>(begin),
                                 signal.begin() + static_cast<long>(begin + length));
  // A few lags straight, many through the transform.
  std::vector<double> c;
  if (lags <= 64) {
    c.assign(static_cast<std::size_t>(2 * lags + 1), 0.0);
    for (std::size_t d = 0; d < c.size(); ++d) {
      double sum = 0;
      for (std::size_t t = 0; t < length; ++t) {
        sum += static_cast<double>(piece[t]) * segment[t + d];
      }
      c[d] = sum;
    }
  } else {
    c = correlate(segment, piece, power_of_two_at_least(segment.size()));
  }
  const double piece_energy = energy(piece, 0, static_cast<long>(length));
  // Energy of the recording under the window at each lag, from running sums.
  std::vector<double> running(segment.size() + 1, 0.0);
  for (std::size_t u = 0; u < segment.size(); ++u) {
    running[u + 1] = running[u] + static_cast<double>(segment[u]) * segment[u];
  }
  Lag best;
  for (long d = 0; d <= 2 * lags; ++d) {
    const double under = running[static_cast<std::size_t>(d) + length] -
                         running[static_cast<std::size_t>(d)];
    const double normalised = c[static_cast<std::size_t>(d)] /
                              std::sqrt(std::max(piece_energy * under, 1e-30));
    if (normalised > best.correlation) {
      best = {first + d - static_cast<long>(begin), normalised};
    }
  }
  return best;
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
  const std::size_t size =
      power_of_two_at_least(coarse_recording.size() + coarse_signal.size());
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
    const long to = std::min(static_cast<long>(recording.size()),
                             static_cast<long>(signal.size()) + lag);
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
    fit.windows.push_back({.source_begin = b, .length = std::min(options.window, signal.size() - b)});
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
  // Each piece where the signal has sound: its lag from the found windows' (a line between the
  // centres of the two around it), refined a little, then its filter.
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
  // Each piece is looked for near the windows' lag, and near the lag of the piece before when
  // that one matched well: the lag moves by a few frames from piece to piece while a rate control
  // steers, and jumps when audio is dropped or repeated. The piece before wins unless the wider
  // search matches clearly better, since voiced speech also matches one pitch period off.
  std::optional<long> previous;
  for (std::size_t b = 0; b < signal.size(); b += options.piece) {
    const std::size_t length = std::min(options.piece, signal.size() - b);
    const double piece_energy =
        energy(signal, static_cast<long>(b), static_cast<long>(b + length)) /
        static_cast<double>(length);
    if (length < options.taps * 4 || piece_energy < 1e-5 * loudest) {
      previous.reset();
      continue;
    }
    const long from_windows = std::lround(lag_at(static_cast<double>(b + length / 2)));
    // Looked for over the piece's context: over 250 ms the voice's pitch moves, and a match one
    // pitch period off no longer matches nearly as well.
    const std::size_t context_begin = b > options.context / 2 - length / 2
                                          ? b - (options.context / 2 - length / 2)
                                          : 0;
    const std::size_t context = std::min(options.context, signal.size() - context_begin);
    // A piece that matches well where the one before did needs no wider search.
    const std::optional<Lag> near =
        previous ? std::optional(window_lag(recording, signal, context_begin, context, *previous,
                                            options.track))
                 : std::nullopt;
    Lag chosen = near.value_or(Lag{});
    if (!near || near->correlation < options.settled) {
      chosen = window_lag(recording, signal, context_begin, context, from_windows, options.acquire);
      if (near && near->correlation >= chosen.correlation - 0.1) {
        chosen = *near;
      }
    }
    const long lag = chosen.correlation > 0 ? chosen.frames : from_windows;
    fit_piece(recording, signal, b, length, lag, options, fit.component);
    fit.pieces.push_back({.source_begin = b,
                          .length = length,
                          .found = chosen.correlation >= options.trust,
                          .lag = lag,
                          .correlation = chosen.correlation});
    previous = fit.pieces.back().found ? std::optional(lag) : std::nullopt;
  }
  return fit;
}

}  // namespace pemvira::bench
