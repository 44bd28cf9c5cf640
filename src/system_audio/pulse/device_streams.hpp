// Moving the streams a module records with onto another source: the tap onto the new output's
// monitor, and the device between the echo canceller's voice sink and the mix it falls back to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "system_audio/pulse/server_connection.hpp"

namespace pemvira::audio::pulse {

// What a move asked of the server.
struct StreamMoves {
  std::size_t streams = 0;        // the module's recording streams
  std::size_t asked = 0;          // of them, those not on the target yet, asked to move there
  std::vector<Failure> failures;  // moves the server refused or did not answer
};

// Asks the server to move each stream of module `owner_module` (among `outputs`) that does not
// record from `target` yet onto it. The server carries a move out in its own time (on PipeWire,
// its session manager relinks the stream).
StreamMoves move_streams(ServerConnection& server, const std::vector<SourceOutputInfo>& outputs,
                         std::uint32_t owner_module, const SourceInfo& target, Deadline deadline);

// What the device presents: the echo canceller's voice sink or voice pipe, or the mix, which
// carries the raw microphone.
enum class DeviceRoad { voice_sink, voice_pipe, mix };

// Hands the device `device_uid` to `road`: its own stream, the one its remap source records its
// master with, moves onto that road's monitor. Done at once when it is there already. The reason
// (English, for the log) when it could not be asked: "the device is gone", "the device's stream
// was not found", or the server's.
std::expected<void, std::string> hand_device(ServerConnection& server, std::string_view device_uid,
                                             DeviceRoad road, Deadline deadline);

}  // namespace pemvira::audio::pulse
