// A queue of samples whose storage is set once, when it is made: the echo canceller's audio
// thread queues and takes audio with it and never allocates. One thread uses it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace pemvira::audio::voice {

class SampleRing {
 public:
  explicit SampleRing(std::size_t capacity) : storage_(std::max<std::size_t>(capacity, 1)) {}

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return storage_.size(); }
  std::size_t space() const { return storage_.size() - size_; }

  // Queues what fits; the number of samples queued.
  std::size_t push(std::span<const float> samples) {
    const std::size_t n = std::min(samples.size(), space());
    for_each_run(head_ + size_, n, [&](std::size_t at, std::size_t k, std::size_t run) {
      std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(k), run, storage_.begin() + at);
    });
    size_ += n;
    return n;
  }

  // Queues `count` zeros, as far as they fit; the number queued.
  std::size_t push_silence(std::size_t count) {
    const std::size_t n = std::min(count, space());
    fill_zeros(head_ + size_, n);
    size_ += n;
    return n;
  }

  // Puts `count` zeros before the oldest sample, as far as they fit; the number put.
  std::size_t push_front_silence(std::size_t count) {
    const std::size_t n = std::min(count, space());
    head_ = (head_ + storage_.size() - n) % storage_.size();
    size_ += n;
    fill_zeros(head_, n);
    return n;
  }

  // Copies the oldest samples into `out` without taking them; the number copied.
  std::size_t peek(std::span<float> out) const {
    const std::size_t n = std::min(out.size(), size_);
    for_each_run(head_, n, [&](std::size_t at, std::size_t k, std::size_t run) {
      std::copy_n(storage_.begin() + at, run, out.begin() + static_cast<std::ptrdiff_t>(k));
    });
    return n;
  }

  // Takes the oldest samples into `out`; the number taken.
  std::size_t pop(std::span<float> out) {
    const std::size_t n = peek(out);
    drop(n);
    return n;
  }

  // Forgets the oldest `count` samples (or all there are); the number forgotten.
  std::size_t drop(std::size_t count) {
    const std::size_t n = std::min(count, size_);
    head_ = (head_ + n) % storage_.size();
    size_ -= n;
    return n;
  }

  void clear() { drop(size_); }

 private:
  // The `count` slots from `from` on (counted from the storage's start, past its end wrapping
  // round), in at most two runs of adjacent storage: `visit(at, k, run)` for the run of `run`
  // slots at storage index `at`, which is the `k`-th slot of the whole.
  template <typename Visit>
  void for_each_run(std::size_t from, std::size_t count, Visit visit) const {
    for (std::size_t k = 0; k < count;) {
      const std::size_t at = (from + k) % storage_.size();
      const std::size_t run = std::min(count - k, storage_.size() - at);
      visit(at, k, run);
      k += run;
    }
  }

  void fill_zeros(std::size_t from, std::size_t count) {
    for_each_run(from, count, [this](std::size_t at, std::size_t, std::size_t run) {
      std::fill_n(storage_.begin() + static_cast<std::ptrdiff_t>(at), run, 0.0f);
    });
  }

  std::vector<float> storage_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace pemvira::audio::voice
