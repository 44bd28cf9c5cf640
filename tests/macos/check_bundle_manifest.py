#!/usr/bin/env python3
"""What the signed bundle needs from manifest/: the entitlements file holds exactly the
audio-input entitlement, and the information property list carries the identity, version, minimum
system, URL scheme, usage descriptions, executable and icon that the application is built with.

usage: check_bundle_manifest.py MANIFEST_DIR ICONS_DIR EXECUTABLE_NAME PROJECT_VERSION
"""

import json
import pathlib
import plistlib
import sys

EXPECTED_ENTITLEMENTS = {"com.apple.security.device.audio-input": True}


def check(manifest, icons, executable, project_version):
    problems = []

    def expect(condition, message):
        if not condition:
            problems.append(message)

    with open(manifest / "entitlements.plist", "rb") as handle:
        entitlements = plistlib.load(handle)
    # `True is True` only for a real <true/>, not for 1 or "YES".
    expect(entitlements.keys() == EXPECTED_ENTITLEMENTS.keys() and
           all(entitlements[key] is value for key, value in EXPECTED_ENTITLEMENTS.items()),
           f"entitlements.plist must hold exactly {EXPECTED_ENTITLEMENTS}, holds {entitlements}")

    with open(manifest / "Info.plist", "rb") as handle:
        info = plistlib.load(handle)
    app = json.loads((manifest / "app.json").read_text(encoding="utf-8"))

    expect(info.get("CFBundleIdentifier") == "jp.pemvira.desktop" == app["identifier"],
           f"CFBundleIdentifier {info.get('CFBundleIdentifier')!r} is not jp.pemvira.desktop "
           f"as in app.json ({app['identifier']!r})")
    for key in ("CFBundleShortVersionString", "CFBundleVersion"):
        expect(info.get(key) == app["version"] == project_version,
               f"{key} {info.get(key)!r} differs from app.json {app['version']!r} or the "
               f"project version {project_version!r}")
    expect(info.get("LSMinimumSystemVersion") == "14.4",
           f"LSMinimumSystemVersion is {info.get('LSMinimumSystemVersion')!r}, not '14.4'")
    expect(info.get("CFBundlePackageType") == "APPL", "CFBundlePackageType must be APPL")
    expect(info.get("CFBundleExecutable") == executable,
           f"CFBundleExecutable {info.get('CFBundleExecutable')!r} is not the executable "
           f"{executable!r}")
    expect("NSMainNibFile" not in info, "the application has no nib: NSMainNibFile must be absent")

    schemes = [scheme for url_type in info.get("CFBundleURLTypes", [])
               for scheme in url_type.get("CFBundleURLSchemes", [])]
    expect(schemes == app["url_schemes"] == ["pemvira"],
           f"CFBundleURLTypes declares {schemes}, app.json {app['url_schemes']}; both must be "
           f"['pemvira']")

    # The web view grants the page's camera requests too; without the camera's text macOS ends
    # the process at the first one.
    for key in ("NSMicrophoneUsageDescription", "NSAudioCaptureUsageDescription",
                "NSCameraUsageDescription"):
        value = info.get(key)
        expect(isinstance(value, str) and value.strip() != "", f"{key} must be a non-empty text")

    icon = info.get("CFBundleIconFile", "")
    icon_path = icons / (icon if icon.endswith(".icns") else icon + ".icns")
    expect(icon != "" and icon_path.is_file() and icon_path.read_bytes()[:4] == b"icns",
           f"CFBundleIconFile {icon!r} does not name an icon set in {icons}")
    return problems


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    manifest, icons = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    problems = check(manifest, icons, sys.argv[3], sys.argv[4])
    for problem in problems:
        print(f"FAIL {problem}")
    if not problems:
        print("ok   entitlements.plist and Info.plist")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
