#!/usr/bin/env bash
# Installs every Debian package that the build, the application and the test suites need.
# Idempotent: packages already present are left as they are.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git clang-format
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libicu-dev libsodium-dev
  # benchmarks (bench/web/url_compare_node.sh)
  hyperfine nodejs
  # fuzzing (clang with a libstdc++-compatible C++23 front end)
  clang-16 libclang-rt-16-dev libc++-16-dev libc++abi-16-dev
  # Linux desktop application
  libgtk-4-dev libwebkitgtk-6.0-dev libpulse-dev libspeexdsp-dev desktop-file-utils
  # the page's MediaRecorder (WebKit only recommends it: uritranscodebin and the AAC encoder)
  gstreamer1.0-plugins-bad
  # the end-to-end suite decodes the page's recordings (gst-launch-1.0)
  gstreamer1.0-tools
  # a Japanese font, so that the web application's text shows on a bare machine
  fonts-ipafont-gothic
  # running it without a display, single instance on a session bus
  xvfb xauth dbus dbus-x11 libglib2.0-bin imagemagick
  # sound servers and tools for the audio suite
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber sox libsox-fmt-base
  # the voice-channel bench: speech for both sides, and the other canceller it measures
  espeak-ng libwebrtc-audio-processing-dev
  # end-to-end suite (python3-gi: the session manager's stand-in on the private bus)
  python3 python3-gi openssl iproute2 util-linux ca-certificates xdotool ccache
  # Debian package: its checks and the desktop's handler lookup (scripts/test-package.sh)
  lintian appstream xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
