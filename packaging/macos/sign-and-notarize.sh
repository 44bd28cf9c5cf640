#!/usr/bin/env bash
# Signs the application bundle for distribution outside the App Store (Developer ID), with the
# hardened runtime, a secure timestamp and the entitlements of manifest/entitlements.plist, under
# the identifier jp.pemvira.desktop; has it notarised by Apple and staples the ticket to it.
#
#   PEMVIRA_SIGN_IDENTITY="Developer ID Application: NAME (TEAMID)" \
#   PEMVIRA_NOTARY_PROFILE=pemvira-notary \
#   packaging/macos/sign-and-notarize.sh build/macos/src/main/pemvira-desktop.app [out-dir]
#
# The identity and the notarisation profile come from the environment, never from the repository.
# The profile is a keychain item made once with
#   xcrun notarytool store-credentials pemvira-notary --apple-id ID --team-id TEAMID
# The bundle is copied to out-dir (default: dist) as PEMVIRA.app and signed there; out-dir then
# also holds PEMVIRA.zip, the stapled application ready to ship.
set -euo pipefail

if [[ -z "${PEMVIRA_SIGN_IDENTITY:-}" || -z "${PEMVIRA_NOTARY_PROFILE:-}" ]]; then
  echo "error: set PEMVIRA_SIGN_IDENTITY (the Developer ID Application identity) and" >&2
  echo "       PEMVIRA_NOTARY_PROFILE (a notarytool keychain profile) first" >&2
  exit 2
fi
if [[ "$(uname -s)" != Darwin ]]; then
  echo "error: signing and notarisation need macOS with the Xcode command-line tools" >&2
  exit 2
fi
built_app=${1:?usage: $0 path/to/pemvira-desktop.app [out-dir]}
out=${2:-dist}
root=$(cd "$(dirname "$0")/../.." && pwd)
entitlements="$root/manifest/entitlements.plist"

app="$out/PEMVIRA.app"
zip="$out/PEMVIRA.zip"
mkdir -p "$out"
rm -rf "$app" "$zip"
ditto "$built_app" "$app"

echo "--- signing $app"
codesign --force --timestamp --options runtime \
  --entitlements "$entitlements" \
  --identifier jp.pemvira.desktop \
  --sign "$PEMVIRA_SIGN_IDENTITY" \
  "$app"
codesign --verify --strict --verbose=2 "$app"
codesign --display --entitlements - "$app"

echo "--- notarising"
# The notary service takes an archive, never a bare bundle.
ditto -c -k --keepParent "$app" "$zip"
result=$(xcrun notarytool submit "$zip" --keychain-profile "$PEMVIRA_NOTARY_PROFILE" \
  --wait --output-format json)
echo "$result"
status=$(plutil -extract status raw -o - - <<<"$result")
if [[ "$status" != Accepted ]]; then
  id=$(plutil -extract id raw -o - - <<<"$result" || true)
  echo "error: notarisation ended with status '$status'" >&2
  if [[ -n "$id" ]]; then
    xcrun notarytool log "$id" --keychain-profile "$PEMVIRA_NOTARY_PROFILE" >&2 || true
  fi
  exit 1
fi

echo "--- stapling"
xcrun stapler staple "$app"
xcrun stapler validate "$app"
spctl --assess --type execute --verbose "$app"

# The archive to ship holds the stapled bundle.
rm -f "$zip"
ditto -c -k --keepParent "$app" "$zip"
echo "--- ready: $zip"
