#!/usr/bin/python3
"""Run inside the end-to-end suite's isolated session (e2e.py --exec) with the Debian package
installed: the desktop's own handler lookup must name the package's entry for pemvira: URLs, and
opening such a URL must start the installed executable, which shows its window (with no network,
on no page). The window is then closed, as a user would close it.

Only the system's folders count here: a user folder of the session holds the suite's own entry
for the scheme, and /usr/local could hold one from `cmake --install`."""

import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import x11  # noqa: E402

EXECUTABLE = "/usr/bin/pemvira-desktop"
ENTRY = "jp.pemvira.desktop.desktop"
URL = "pemvira://auth/callback?code=x"
WINDOW_TITLE = "PEMVIRA"


def fail(message):
    print("FAIL " + message, flush=True)
    sys.exit(1)


def processes_of(executable):
    """IDs of live processes of `executable` (in this PID namespace)."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/exe" % name) == executable and not ended(int(name)):
                found.append(int(name))
        except OSError:
            pass
    return found


def ended(pid):
    """Gone, or a zombie that nobody in the namespace reaps (gio's child is not ours)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def wait_for(predicate, timeout):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(0.2)


def main():
    with tempfile.TemporaryDirectory(prefix="pemvira-package.") as home:
        check(home)


def check(home):
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_DIRS="/usr/share",
               XDG_CONFIG_DIRS="/etc/xdg")
    env.pop("XDG_CURRENT_DESKTOP", None)

    done = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/pemvira"],
                          env=env, capture_output=True, text=True)
    if done.stdout.strip() != ENTRY:
        fail("xdg-mime names %r for x-scheme-handler/pemvira, not %s (%s)"
             % (done.stdout.strip(), ENTRY, done.stderr.strip()))
    print("ok xdg-mime query default x-scheme-handler/pemvira: " + ENTRY, flush=True)

    if processes_of(EXECUTABLE):
        fail("%s already runs before the URL is opened" % EXECUTABLE)
    # The application inherits gio's output: a pipe would stay open as long as it runs.
    log = os.path.join(home, "gio-open.log")
    with open(log, "wb") as out:
        rc = subprocess.run(["gio", "open", URL], env=env, stdin=subprocess.DEVNULL, stdout=out,
                            stderr=subprocess.STDOUT).returncode
    if rc:
        with open(log, encoding="utf-8", errors="replace") as f:
            fail("gio open %s: status %d: %s" % (URL, rc, f.read()[-3000:]))
    pids = wait_for(lambda: processes_of(EXECUTABLE), 30)
    if len(pids) != 1:
        fail("gio open %s started %d processes of %s" % (URL, len(pids), EXECUTABLE))
    pid = pids[0]
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        argv = f.read().decode("utf-8", "replace").split("\0")[:-1]
    if argv[1:] != [URL]:
        fail("the installed executable was started with %r, not the URL" % argv[1:])
    print("ok gio open started %s %s (process %d)" % (EXECUTABLE, URL, pid), flush=True)

    window = x11.find_window(WINDOW_TITLE, 60)
    if window is None:
        os.kill(pid, signal.SIGKILL)
        with open(log, encoding="utf-8", errors="replace") as f:
            fail("the installed application showed no window titled %r; its output:\n%s"
                 % (WINDOW_TITLE, f.read()[-3000:]))
    print("ok its window %r is shown" % WINDOW_TITLE, flush=True)

    with x11.Display() as display:
        display.request_close(window)
    if not wait_for(lambda: ended(pid), 20):
        os.kill(pid, signal.SIGKILL)
        fail("the application did not end when its window was closed")
    print("ok it ended when its window was closed", flush=True)


if __name__ == "__main__":
    main()
