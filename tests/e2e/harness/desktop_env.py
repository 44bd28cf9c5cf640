"""The isolated user session: home and XDG folders, the default browser stand-in and the
application's own desktop entry (for the pemvira: URL scheme)."""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable

BROWSER_ID = "pemvira-test-browser.desktop"
APP_ID = "jp.pemvira.desktop.desktop"
# Everything the browser stand-in is the default for. Beyond the web and mail schemes it also
# claims an invented scheme and local files, so that opening either would show up in its log.
BROWSER_TYPES = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
                 "x-scheme-handler/tel", "x-scheme-handler/x-pemvira-probe", "text/plain",
                 "application/octet-stream", "inode/directory"]
PROBE_SCHEME = "x-pemvira-probe"


def _exec_arg(text):
    if not re.fullmatch(r"[A-Za-z0-9/._+-]+", text):
        raise ValueError("path unsuitable for a desktop entry's Exec line: %r" % text)
    return text


def _app_entry(repo_root, launcher, launch_log, binary):
    exec_line = "Exec=%s %s %s %s %%u" % (PYTHON, _exec_arg(launcher), _exec_arg(launch_log),
                                          _exec_arg(binary))
    packaged = os.path.join(repo_root, "packaging", "linux", APP_ID)
    if os.path.exists(packaged):
        lines = []
        with open(packaged, encoding="utf-8") as f:
            for line in f.read().splitlines():
                # The packaged entry runs the installed program; here it runs the build through
                # the launcher that records each launch. D-Bus activation would bypass Exec.
                if line.startswith("Exec="):
                    line = exec_line
                elif line.startswith(("TryExec=", "DBusActivatable=")):
                    continue
                lines.append(line)
        return "\n".join(lines) + "\n", packaged
    return ("[Desktop Entry]\nType=Application\nName=PEMVIRA\n%s\n"
            "MimeType=x-scheme-handler/pemvira;\nNoDisplay=true\n" % exec_line), None


def make(work, runtime_dir, binary, repo_root):
    """Creates the folders and entries under `work`; returns (environment, paths)."""
    paths = {name: os.path.join(work, name)
             for name in ("home", "data", "config", "cache", "state")}
    for p in paths.values():
        os.makedirs(p, exist_ok=True)
    apps = os.path.join(paths["data"], "applications")
    os.makedirs(apps, exist_ok=True)
    paths["browser_log"] = os.path.join(work, "browser.jsonl")
    paths["launch_log"] = os.path.join(work, "launches.jsonl")

    with open(os.path.join(apps, BROWSER_ID), "w", encoding="utf-8") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\n"
                "Exec=%s %s %s %%u\nMimeType=%s;\n"
                % (PYTHON, _exec_arg(os.path.join(HERE, "fake_browser.py")),
                   _exec_arg(paths["browser_log"]), ";".join(BROWSER_TYPES)))
    entry, packaged = _app_entry(repo_root, os.path.join(HERE, "scheme_launcher.py"),
                                 paths["launch_log"], binary)
    paths["app_entry_source"] = packaged
    with open(os.path.join(apps, APP_ID), "w", encoding="utf-8") as f:
        f.write(entry)
    with open(os.path.join(paths["config"], "mimeapps.list"), "w", encoding="utf-8") as f:
        f.write("[Default Applications]\n")
        for t in BROWSER_TYPES:
            f.write("%s=%s\n" % (t, BROWSER_ID))
        f.write("x-scheme-handler/pemvira=%s\n" % APP_ID)

    env = {
        "PATH": os.environ.get("PATH", "/usr/sbin:/usr/bin:/sbin:/bin"),
        "LANG": "C.UTF-8",
        "DISPLAY": os.environ["DISPLAY"],
        "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
        "XAUTHORITY": os.environ.get("XAUTHORITY", ""),
        "HOME": paths["home"],
        "XDG_DATA_HOME": paths["data"],
        "XDG_CONFIG_HOME": paths["config"],
        "XDG_CACHE_HOME": paths["cache"],
        "XDG_STATE_HOME": paths["state"],
        "XDG_RUNTIME_DIR": runtime_dir,
        "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
        "XDG_CONFIG_DIRS": "/etc/xdg",
        "PULSE_SERVER": "unix:" + os.path.join(runtime_dir, "pulse", "native"),
        "GDK_BACKEND": "x11",
        "NO_AT_BRIDGE": "1",
        "GTK_A11Y": "none",
    }
    return env, paths
