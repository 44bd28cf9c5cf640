/*
 * Points a module's recording streams at another source and, for the capture device, waits until
 * the server shows the change. hand_device looks up the device, the target and the stream list,
 * passes them to move_streams, then polls fresh lists until the streams of the device's module
 * record from the target. No state is kept between calls, and one deadline bounds the whole
 * sequence.
 */
#include "system_audio/pulse/device_streams.hpp"

#include <thread>

#include "system_audio/pulse/module_arguments.hpp"

namespace pemvira::audio::pulse {

// A refused move is noted and the rest are still asked. With outputs owned by 7, 7 and 9, owner 7
// and one stream already on the target, streams is 2 and asked is 1.
StreamMoves move_streams(ServerConnection& server, const std::vector<SourceOutputInfo>& outputs,
                         std::uint32_t owner_module, const SourceInfo& target, Deadline deadline) {
  StreamMoves moves;
  for (const SourceOutputInfo& output : outputs) {
    if (output.owner_module != owner_module) {
      continue;
    }
    ++moves.streams;
    if (output.source == target.index) {
      continue;
    }
    ++moves.asked;
    if (auto moved = server.move_source_output(output.index, target.name, deadline); !moved) {
      moves.failures.push_back(moved.error());
    }
  }
  return moves;
}

std::expected<void, std::string> hand_device(ServerConnection& server, std::string_view device_uid,
                                             DeviceRoad road, Deadline deadline) {
  const HelperNames names = helper_names(device_uid);
  // The pipe is itself a source and is recorded directly; the two sinks are recorded through their
  // monitors.
  const std::string& monitor = road == DeviceRoad::mix          ? names.mix_monitor
                               : road == DeviceRoad::voice_pipe ? names.voice
                                                                : names.voice_monitor;
  auto device = server.source_info(names.device, deadline);
  auto target = server.source_info(monitor, deadline);
  auto outputs = server.source_outputs(deadline);
  if (!device || !target || !outputs) {
    return std::unexpected((!device   ? device.error()
                            : !target ? target.error()
                                      : outputs.error())
                               .detail);
  }
  if (!device->has_value()) {
    return std::unexpected("the device is gone");
  }
  if (!target->has_value()) {
    return std::unexpected("source " + monitor + " is gone");
  }
  const StreamMoves moves =
      move_streams(server, *outputs, (*device)->owner_module, **target, deadline);
  if (!moves.failures.empty()) {
    return std::unexpected(moves.failures.front().detail);
  }
  // Tested before asked, which is 0 here too: a missing stream would otherwise pass as already
  // moved.
  if (moves.streams == 0) {
    return std::unexpected("the device's stream was not found");
  }
  if (moves.asked == 0) {
    return {};
  }
  // The server's answer to a move says it was taken, not that it was carried out (PipeWire's
  // session manager relinks the stream in its own time, or not at all): the move holds once the
  // server lists the device's stream on the road.
  constexpr auto kLookAgainAfter = std::chrono::milliseconds(50);
  for (;;) {
    auto listed = server.source_outputs(deadline);
    if (!listed) {
      return std::unexpected(listed.error().detail);
    }
    bool on_road = true;
    for (const SourceOutputInfo& output : *listed) {
      on_road = on_road && (output.owner_module != (*device)->owner_module ||
                            output.source == (*target)->index);
    }
    if (on_road) {
      return {};
    }
    // Gives up once the next look would reach the deadline: with 80 ms left it sleeps again, with
    // 50 or less it fails now.
    if (Clock::now() + kLookAgainAfter >= deadline) {
      return std::unexpected(
          "the server took the move, but the device's stream stayed where it was");
    }
    std::this_thread::sleep_for(kLookAgainAfter);
  }
}

}  // namespace pemvira::audio::pulse
