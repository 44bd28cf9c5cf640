#include "main/capture_info.hpp"

#include <nlohmann/json.hpp>

namespace pemvira::app {

std::string capture_info_json(const CaptureInfo& info) {
  nlohmann::ordered_json json;
  json["device_name"] = info.device_name;
  json["generation"] = info.generation;
  return json.dump();
}

}  // namespace pemvira::app
