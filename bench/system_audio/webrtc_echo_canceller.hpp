// webrtc-audio-processing's echo canceller (AEC of the 0.3 series) behind the system's canceller
// interface, to compare against speexdsp's on the same recordings. The benchmarks alone link it.
#pragma once

#include <memory>

#include "system_audio/voice/echo_canceller.hpp"

namespace pemvira::bench {

// 10 ms blocks at `rate`: the AEC with its extended filter and its own delay estimate (the
// device's channels carry no reported delay), and nothing else of the processing chain, so that
// the output differs from the input by the echo alone.
std::unique_ptr<audio::voice::EchoCanceller> make_webrtc_echo_canceller(unsigned rate);

}  // namespace pemvira::bench
