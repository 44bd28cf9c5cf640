"""One isolated desktop session: the stand-in, the sound server, the user's folders, and the
application processes that the scenarios start in it."""

import json
import os
import shutil
import signal
import subprocess
import time

from . import desktop_env, hosts, sound, x11
from .stand_in import StandIn

WINDOW_TITLE = "PEMVIRA"


class Failure(AssertionError):
    pass


def check(condition, message, *details):
    if not condition:
        raise Failure(message + "".join("\n    " + str(d) for d in details))


def read_jsonl(path):
    if not os.path.exists(path):
        return []
    entries = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line:
                entries.append(json.loads(line))
    return entries


class App:
    """One process of the application, with its standard error kept in a file."""

    def __init__(self, binary, args, env, directory, name):
        self.stderr_path = os.path.join(directory, name + ".stderr")
        self.stdout_path = os.path.join(directory, name + ".stdout")
        self.args = list(args)
        with open(self.stderr_path, "wb") as err, open(self.stdout_path, "wb") as out:
            self.process = subprocess.Popen([binary, *self.args], env=env, stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=err, start_new_session=True)
        self.pid = self.process.pid

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        """Ends the process if it still runs (by its ID; its children go with its group)."""
        if self.process.poll() is not None:
            return
        for sig, wait in ((signal.SIGTERM, 3), (signal.SIGKILL, 5)):
            try:
                os.killpg(self.pid, sig)
            except ProcessLookupError:
                return
            if self.wait(wait) is not None:
                return


class Page:
    """The page that the stand-in served at one origin (top document, or an iframe)."""

    def __init__(self, session, origin, frame):
        self.session, self.origin, self.frame = session, origin, frame

    def run(self, js, timeout=60):
        """Runs js as the body of an async function in the page; returns its value."""
        outcome = self.session.server.run_script(self.origin, js, self.frame, timeout)
        check(outcome is not None, "no page of %s (%s) ran the script within %ds"
              % (self.origin, self.frame, timeout), js[:200])
        check(outcome.get("ok"), "the script failed in the page of " + self.origin,
              outcome.get("error"))
        return outcome.get("value")

    def call(self, command, args=None, timeout=60):
        """A command through the shell's bridge, as harness.js's e2e.call describes it."""
        return self.run("return await e2e.call(%s, %s);"
                        % (json.dumps(command), json.dumps(args if args is not None else {})),
                        timeout)

    def navigate(self, url):
        """Sets location.href once the answer to this script has gone back."""
        self.run("e2e.afterReply(() => { location.href = %s; }); return e2e.pageId;"
                 % json.dumps(url))


class Session:
    def __init__(self, work, runtime_dir, binaries, repo_root, certs):
        self.work, self.binaries, self.repo_root = work, binaries, repo_root
        self.env, self.paths = desktop_env.make(work, runtime_dir, binaries["app"], repo_root)
        self.server = StandIn(certs[1], certs[2], os.path.join(work, "server.jsonl")).start()
        self.pulse = sound.PulseAudio(self.env, os.path.join(work, "pulse.log")).start()
        self.apps = []
        self.helpers = []  # processes a scenario started beside the application
        self.scenario_dir = work

    def close(self):
        for app in self.apps:
            app.stop()
        for entry in read_jsonl(self.paths["launch_log"]):
            if entry.get("event") == "started":
                _kill_pid(entry["pid"])
        self.server.stop()
        self.pulse.stop()

    # ---- between scenarios ----------------------------------------------------------------

    def begin(self, name):
        self.server.note("scenario", {"name": name})
        self.scenario_dir = os.path.join(self.work, "scenarios", name)
        os.makedirs(self.scenario_dir, exist_ok=True)
        self.server.reset()
        for key in ("browser_log", "launch_log"):
            path = self.paths[key]
            if os.path.exists(path):
                shutil.move(path, os.path.join(self.scenario_dir, os.path.basename(path)))
        self.browser_hold(False)
        if not self.pulse.running():
            self.pulse.start()

    def end(self):
        for app in self.apps:
            app.stop()
            self.server.note("ended", {"pid": app.pid, "rc": app.process.returncode})
        self.apps = []
        for helper in self.helpers:
            if helper.poll() is None:
                helper.terminate()
                try:
                    helper.wait(5)
                except subprocess.TimeoutExpired:
                    helper.kill()
                    helper.wait()
        self.helpers = []
        for entry in read_jsonl(self.paths["launch_log"]):
            if entry.get("event") == "started":
                _kill_pid(entry["pid"])

    # ---- the desktop's session manager ---------------------------------------------------

    def start_session_manager(self, timeout=15):
        """Starts the stand-in of the session manager (harness/session_manager.py) on the
        session bus, before the application, which looks for it as it starts; returns the path
        of its event log."""
        log = os.path.join(self.scenario_dir, "session_manager.jsonl")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "session_manager.py")
        with open(os.path.join(self.scenario_dir, "session_manager.stderr"), "wb") as err:
            helper = subprocess.Popen([desktop_env.PYTHON, script, log], env=self.env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=err)
        self.helpers.append(helper)
        ready = self.wait_until(
            lambda: any(e.get("event") == "ready" for e in read_jsonl(log)), timeout)
        check(ready, "the session manager stand-in did not take its name on the bus")
        return log

    def session_manager_events(self, log):
        return [e for e in read_jsonl(log) if e.get("event") != "ready"]

    # ---- the application ------------------------------------------------------------------

    def launch(self, args=(), binary="app", name=None):
        app = App(self.binaries[binary], args, self.env, self.scenario_dir,
                  name or "app%d" % (len(self.apps) + 1))
        self.server.note("launch", {"binary": binary, "args": list(args), "pid": app.pid})
        self.apps.append(app)
        return app

    def start_app(self, args=(), timeout=90):
        """Starts the application and waits until its first page of the web application has
        loaded and runs the harness."""
        since = self.server.mark()
        app = self.launch(args)
        loaded = self.server.wait_report(
            "loaded", lambda r: r["origin"] == hosts.APP_ORIGIN and r["frame"] == "top",
            since, timeout)
        check(loaded is not None, "the first page never loaded",
              "stderr: " + app.stderr()[-3000:])
        return app, loaded

    def page(self, origin=hosts.APP_ORIGIN, frame="top"):
        return Page(self, origin, frame)

    def window(self, timeout=60):
        window = x11.find_window(WINDOW_TITLE, timeout)
        check(window is not None, "no window titled %r is shown" % WINDOW_TITLE)
        return window

    # ---- what the fake browser and the desktop saw ----------------------------------------

    def browser_hold(self, on):
        """On: the browser stand-in stops at the callback instead of opening it."""
        hold = self.paths["browser_log"] + ".hold"
        if on:
            open(hold, "w").close()
        elif os.path.exists(hold):
            os.remove(hold)

    def browser_entries(self):
        return read_jsonl(self.paths["browser_log"])

    def browser_urls(self):
        return [e["url"] for e in self.browser_entries() if "url" in e]

    def launches(self):
        return read_jsonl(self.paths["launch_log"])

    def wait_browser(self, pred, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = [u for u in self.browser_urls() if pred(u)]
            if found:
                return found
            time.sleep(0.1)
        return []

    def wait_until(self, pred, timeout=60, step=0.1):
        deadline = time.monotonic() + timeout
        while True:
            value = pred()
            if value or time.monotonic() >= deadline:
                return value
            time.sleep(step)


def _kill_pid(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


# Quiet period after an action whose effect must be the absence of something (no browser
# launch, no request): long enough for a launched process to have written its log line.
SETTLE = 2.0
