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
    for (std::size_t k = 0; k < n;) {
      const std::size_t at = (head_ + size_) % storage_.size();
      const std::size_t run = std::min(n - k, storage_.size() - at);
      std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(k), run, storage_.begin() + at);
      size_ += run;
      k += run;
    }
    return n;
  }

  // Queues `count` zeros, as far as they fit; the number queued.
  std::size_t push_silence(std::size_t count) {
    const std::size_t n = std::min(count, space());
    for (std::size_t k = 0; k < n;) {
      const std::size_t at = (head_ + size_) % storage_.size();
      const std::size_t run = std::min(n - k, storage_.size() - at);
      std::fill_n(storage_.begin() + at, run, 0.0f);
      size_ += run;
      k += run;
    }
    return n;
  }

  // Puts `count` zeros before the oldest sample, as far as they fit; the number put.
  std::size_t push_front_silence(std::size_t count) {
    const std::size_t n = std::min(count, space());
    head_ = (head_ + storage_.size() - n) % storage_.size();
    size_ += n;
    for (std::size_t k = 0; k < n;) {
      const std::size_t at = (head_ + k) % storage_.size();
      const std::size_t run = std::min(n - k, storage_.size() - at);
      std::fill_n(storage_.begin() + at, run, 0.0f);
      k += run;
    }
    return n;
  }

  // Copies the oldest samples into `out` without taking them; the number copied.
  std::size_t peek(std::span<float> out) const {
    const std::size_t n = std::min(out.size(), size_);
    for (std::size_t k = 0; k < n;) {
      const std::size_t at = (head_ + k) % storage_.size();
      const std::size_t run = std::min(n - k, storage_.size() - at);
      std::copy_n(storage_.begin() + at, run, out.begin() + static_cast<std::ptrdiff_t>(k));
      k += run;
    }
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
  std::vector<float> storage_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace pemvira::audio::voice
