// The statuses the sound-server adapter answers with: one code per request that can fail, so a
// status in the capture log says which step went wrong. Four-character codes, like Core Audio's.
#pragma once

#include <string_view>

#include "system_audio/audio_system.hpp"
#include "system_audio/pulse/module_arguments.hpp"

namespace pemvira::audio::pulse {

// A server that is not running, refused the connection, lost it, or did not answer in time is
// answered with Core Audio's kAudioHardwareNotRunningError ('stop'), whatever the request; the
// codes below are for a server that answered with an error.

// pa_context_get_server_info.
inline constexpr OSStatus kServerInfoFailed = static_cast<OSStatus>(four_cc("pSrv"));
// The server names no default sink, so there is no output to tap.
inline constexpr OSStatus kNoDefaultSink = static_cast<OSStatus>(four_cc("pNoS"));
// pa_context_get_sink_info_by_name on the default sink, or it vanished.
inline constexpr OSStatus kSinkInfoFailed = static_cast<OSStatus>(four_cc("pSnk"));
// pa_context_get_source_info_by_name, or the source named in a request is gone.
inline constexpr OSStatus kSourceInfoFailed = static_cast<OSStatus>(four_cc("pSrc"));
// pa_context_get_module_info_list.
inline constexpr OSStatus kModuleListFailed = static_cast<OSStatus>(four_cc("pMod"));
// pa_context_unload_module while removing leftovers or our own modules.
inline constexpr OSStatus kUnloadFailed = static_cast<OSStatus>(four_cc("pUnl"));
// pa_context_load_module of each piece, in build order.
inline constexpr OSStatus kLoadTapFailed = static_cast<OSStatus>(four_cc("pLTp"));
inline constexpr OSStatus kLoadMicStageFailed = static_cast<OSStatus>(four_cc("pLMs"));
inline constexpr OSStatus kLoadMixFailed = static_cast<OSStatus>(four_cc("pLMx"));
inline constexpr OSStatus kLoadMicLoopbackFailed = static_cast<OSStatus>(four_cc("pLMl"));
inline constexpr OSStatus kLoadTapLoopbackFailed = static_cast<OSStatus>(four_cc("pLTl"));
inline constexpr OSStatus kLoadDeviceFailed = static_cast<OSStatus>(four_cc("pLDv"));

// The load-failure status of the module of `role`. The voice sink is a null sink like the mix,
// and a load of it that fails is reported as the mix's.
constexpr OSStatus load_failed(ModuleRole role) {
  switch (role) {
    case ModuleRole::tap:
      return kLoadTapFailed;
    case ModuleRole::microphone_stage:
      return kLoadMicStageFailed;
    case ModuleRole::mix:
    case ModuleRole::voice_sink:
      return kLoadMixFailed;
    case ModuleRole::microphone_loopback:
      return kLoadMicLoopbackFailed;
    case ModuleRole::tap_loopback:
      return kLoadTapLoopbackFailed;
    case ModuleRole::device:
      return kLoadDeviceFailed;
  }
  return kLoadDeviceFailed;
}
// pa_context_suspend_sink_by_name on the mix, suspending and resuming it to restart its clock.
inline constexpr OSStatus kRestartMixFailed = static_cast<OSStatus>(four_cc("pRMx"));
// A recording of the device just built got no audio in time (PipeWire only).
inline constexpr OSStatus kDeviceSilent = static_cast<OSStatus>(four_cc("pSil"));
// A source just loaded did not show up in the server's lists in time.
inline constexpr OSStatus kSourceNotVisible = static_cast<OSStatus>(four_cc("pVis"));
// The aggregate description lacks a key, names an unusable UID, or holds a name that cannot be
// passed to the server safely (quotes, backslash or control characters).
inline constexpr OSStatus kBadDescription = static_cast<OSStatus>(four_cc("pDsc"));
// A name the server supplied (the default output's monitor) cannot be placed in module arguments
// safely: blank, or holding white space, quotes, a backslash, `=` or control characters.
inline constexpr OSStatus kUnusableServerName = static_cast<OSStatus>(four_cc("pNam"));
// A tap description asks for something the server cannot do (excluded processes, muting).
inline constexpr OSStatus kUnsupportedTap = static_cast<OSStatus>(four_cc("pTap"));

}  // namespace pemvira::audio::pulse
