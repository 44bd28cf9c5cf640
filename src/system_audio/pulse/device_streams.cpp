#include "system_audio/pulse/device_streams.hpp"

#include "system_audio/pulse/module_arguments.hpp"

namespace pemvira::audio::pulse {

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
  if (moves.streams == 0) {
    return std::unexpected("the device's stream was not found");
  }
  return {};
}

}  // namespace pemvira::audio::pulse
