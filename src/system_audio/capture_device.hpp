// Name and fixed UID of the one capture device the program builds.
#pragma once

#include <string_view>

namespace pemvira::audio {

// The name of the tap and of the aggregate input device; the page looks the device up by it.
inline constexpr std::string_view CAPTURE_DEVICE_NAME = "PEMVIRA 会議録音";
// The same on every start and in every run, so a device left behind by an earlier run can be found
// and removed, and so the program's own device is never taken for the microphone.
inline constexpr std::string_view CAPTURE_DEVICE_UID = "jp.pemvira.desktop.meeting-capture";

}  // namespace pemvira::audio
