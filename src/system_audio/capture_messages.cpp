#include "system_audio/capture_messages.hpp"

#include <array>
#include <cstddef>

namespace pemvira::audio {
namespace {

struct MessagePair {
  CaptureFailure failure;
  std::string_view macos;
  std::string_view linux_desktop;
};

// One row per failure. The macOS texts point at the privacy setting that governs process taps;
// on Linux the tap and the device are sound-server modules, so the texts point at the server.
constexpr std::array kMessages{
    MessagePair{
        CaptureFailure::tap_not_created,
        "システム音声を録音する許可がありません。システム設定 → プライバシーとセキュリティ → "
        "システムオーディオ録音 で PEMVIRA を許可してから、もう一度お試しください。",
        "サウンドサーバー（PulseAudio または PipeWire）が動いていないか、接続を拒否しました。"
        "サウンドサーバーが動いていることを確かめてから、もう一度お試しください。",
    },
    MessagePair{
        CaptureFailure::tap_uid_unreadable,
        "システム音声の準備に失敗しました。もう一度お試しください。",
        "システム音声（スピーカーに流れる音）の準備に失敗しました。"
        "サウンドの設定で出力デバイスが選ばれていることを確かめてから、もう一度お試しください。",
    },
    MessagePair{
        CaptureFailure::device_not_created,
        "システム音声を取り込む録音デバイスを作成できませんでした。もう一度お試しください。",
        "システム音声を取り込む録音デバイスをサウンドサーバー（PulseAudio または PipeWire）に"
        "作成できませんでした。サウンドサーバーが動いていることを確かめてから、もう一度お試しくださ"
        "い。",
    },
};

}  // namespace

CaptureFailure reported_failure(CaptureFailure step, OSStatus status, Platform platform) {
  if (platform == Platform::linux_desktop && status == kAudioHardwareNotRunningError) {
    return CaptureFailure::tap_not_created;
  }
  return step;
}

std::string_view user_message(CaptureFailure failure, Platform platform) {
  for (const MessagePair& row : kMessages) {
    if (row.failure == failure) {
      return platform == Platform::macos ? row.macos : row.linux_desktop;
    }
  }
  return {};
}

}  // namespace pemvira::audio
