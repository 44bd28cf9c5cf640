#!/usr/bin/env bash
# The Debian package as a Debian maintainer and a user meet it (as root): builds it from the
# default preset, lints it, validates the desktop entry and AppStream metainfo it carries,
# installs it with apt, opens a pemvira: URL through the desktop's own handler lookup in the
# end-to-end suite's isolated session, then purges it and checks that nothing of it is left.
#
# The install changes this machine's /usr: the package is purged on every way out (cleanup).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
name=pemvira-desktop

fail() { echo "test-package: FAIL: $*" >&2; exit 1; }
ok() { echo "test-package: ok $*"; }

if [[ $(id -u) -ne 0 ]]; then
  fail "must run as root (it installs the package, and the isolated session needs namespaces)"
fi
installed() {
  dpkg-query -W -f='${db:Status-Status}' "$name" 2>/dev/null | grep -qv '^not-installed$'
}
if installed; then
  fail "$name is already installed on this machine; purge it first (apt-get purge $name)"
fi

apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y "$@"
}
contents=$(mktemp -d)
cleanup() {
  rm -rf "$contents"
  if installed; then
    apt_get purge "$name" >/dev/null || echo "test-package: purging $name failed" >&2
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

deb=$(packaging/linux/build-deb.sh | tail -n1)
version=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["version"])' \
          manifest/app.json)
[[ $(basename "$deb") == "${name}_${version}_$(dpkg --print-architecture).deb" ]] ||
  fail "package file $deb is not named after the version $version of manifest/app.json"
ok "built $deb"

# ---- what a maintainer checks -------------------------------------------------------------

# Errors and warnings fail; the informational tags are printed for the reader.
lintian --display-info --fail-on error,warning "$deb"
ok "lintian"

depends=$(dpkg-deb -f "$deb" Depends)
for wanted in "gstreamer1.0-plugins-bad" "pipewire-pulse | pulseaudio" "libwebkitgtk-6.0-4 ("; do
  [[ ", $depends" == *", $wanted"* ]] || fail "Depends lacks '$wanted': $depends"
done
ok "Depends: $depends"
ok "Installed-Size: $(dpkg-deb -f "$deb" Installed-Size) KiB"

dpkg-deb -x "$deb" "$contents"
appstreamcli validate --no-net "$contents/usr/share/metainfo/jp.pemvira.desktop.metainfo.xml"
desktop-file-validate "$contents/usr/share/applications/jp.pemvira.desktop.desktop"
# The tree as installed: the metainfo's launchable names a desktop entry that the package carries.
appstreamcli validate-tree --no-net "$contents"
ok "metainfo and desktop entry valid"
for icon in icons/*.png; do
  size=$(basename "$icon" .png)
  size=${size/@2x/@2}
  [[ -f "$contents/usr/share/icons/hicolor/${size}/apps/jp.pemvira.desktop.png" ]] ||
    fail "$icon is not in the package as hicolor/${size}/apps/jp.pemvira.desktop.png"
done
ok "every icon of icons/ in the hicolor theme"

# ---- installed --------------------------------------------------------------------------------

# Without recommends, so that the package's own Depends must bring what recording needs.
apt_get install --no-install-recommends "$deb"
files=$(dpkg-query -L "$name")

# dpkg's file triggers (desktop-file-utils, hicolor-icon-theme) refresh the desktop's caches.
grep -qx 'x-scheme-handler/pemvira=jp.pemvira.desktop.desktop;' \
  /usr/share/applications/mimeinfo.cache || fail "mimeinfo.cache does not name the entry"
grep -qa 'jp.pemvira.desktop' /usr/share/icons/hicolor/icon-theme.cache ||
  fail "the hicolor icon cache does not hold the icon"
ok "installed; desktop database and icon cache refreshed"

python3 tests/e2e/e2e.py --app "/usr/bin/$name" --timeout 180 \
  --exec "python3 '$root/tests/package/open_scheme_url.py'"

# ---- purged -----------------------------------------------------------------------------------

apt_get purge "$name" >/dev/null
! installed || fail "$name is still known to dpkg after the purge"
left=()
while IFS= read -r path; do
  # A folder that other packages share stays; anything else of the package must be gone.
  if [[ $path != /. ]] && [[ -e $path || -L $path ]] &&
     ! dpkg-query -S "$path" >/dev/null 2>&1; then
    left+=("$path")
  fi
done <<<"$files"
((${#left[@]} == 0)) || fail "left after the purge: ${left[*]}"
! grep -q 'pemvira' /usr/share/applications/mimeinfo.cache ||
  fail "mimeinfo.cache still names the entry after the purge"
! grep -qa 'jp.pemvira.desktop' /usr/share/icons/hicolor/icon-theme.cache ||
  fail "the hicolor icon cache still holds the icon after the purge"
ok "purged without leftovers"
