#!/usr/bin/python3
"""Start-up time, memory and bridge round trip of the desktop application, side by side.

    startup_bench.py --app APP --minimal MINIMAL [--before APP] [--chromium CHROMIUM]
                     [--trace LIBRARY] [--runs N] [--port P]

Run inside a display and a session bus (startup_bench.sh does that). Serves one local page on
127.0.0.1:P; APP must be built with PEMVIRA_APP_URL and PEMVIRA_PRODUCTION_ORIGIN both
http://127.0.0.1:P, so that the page is its production origin and may call
meeting_capture_supported. The minimal program runs twice: drawn
by GTK as it chooses (the floor) and with GSK_RENDERER=cairo (the floor with cairo). Rounds
alternate between the programs. For each program and run: the time from
process start until the page reports its load event, the sum of PSS over the whole process tree
two seconds later, and then, for the application, 1,000 bridge round trips timed in the page
(in batches of ten: WebKitGTK rounds performance.now() to whole milliseconds).
The application runs twice per round: with the renderer probe's answer kept from its previous
run (as every start after the first on a display), and in a new home (its first start).
With --before, a second build of the application (e.g. from an earlier commit) runs in the same
rounds under the name "pemvira-desktop (before)".

The start-up trace: every program's page reports the engine's timing of its load (request sent,
response, load event, first paint) after it has reported the load; the server notes when the
page's address is first requested; and with --trace (the startup-trace library, preloaded into
the GTK programs only, see startup_trace.cpp) the GTK programs write when they initialised GTK,
probed the OpenGL renderer, registered on the session bus, built the web view, started the load
and presented the window. All are printed as medians in milliseconds after spawn.
Measures and prints; asserts nothing.
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = open(os.path.join(HERE, "bench_page.html"), "rb").read()


class Events:
    def __init__(self):
        self.lock = threading.Condition()
        self.reset()

    def reset(self):
        with self.lock:
            self.finished = None
            self.measured = None
            self.bridge = None
            self.requested = None
            self.timing = None

    def set(self, name, value):
        with self.lock:
            setattr(self, name, value)
            self.lock.notify_all()

    def wait(self, name, timeout):
        deadline = time.monotonic() + timeout
        with self.lock:
            while getattr(self, name) is None:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.lock.wait(left)
            return getattr(self, name)


EVENTS = Events()


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        now = time.monotonic()
        if self.path == "/go":
            EVENTS.wait("measured", 60)
            self.send_response(204)
            self.end_headers()
            return
        if self.path != "/favicon.ico":
            with EVENTS.lock:
                if EVENTS.requested is None:
                    EVENTS.requested = now  # the first request for the page
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def do_POST(self):
        now = time.monotonic()
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        if self.path == "/finished":
            EVENTS.set("finished", now)
        elif self.path == "/bridge":
            EVENTS.set("bridge", json.loads(body))
        elif self.path == "/timing":
            EVENTS.set("timing", json.loads(body))
        self.send_response(204)
        self.end_headers()


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def read_trace(path, start):
    """The marks of the start-up trace library, in milliseconds after `start` (the first of each)."""
    marks = {}
    try:
        with open(path) as f:
            for line in f:
                stamp, what = line.rstrip("\n").split(" ", 1)
                marks.setdefault(what, (float(stamp) - start) * 1000.0)
    except OSError:
        pass
    return marks


def run_once(name, command, env, want_bridge, trace_file):
    EVENTS.reset()
    start = time.monotonic()
    epoch_offset = time.time() - start  # the page reports epoch milliseconds
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        finished = EVENTS.wait("finished", 60)
        if finished is None:
            return None
        timing = EVENTS.wait("timing", 5) or {}
        time.sleep(2)
        tree = descendants(process.pid)
        result = {"startup_s": finished - start, "pss_mib": pss_kib(tree) / 1024.0,
                  "processes": len(tree)}
        trace = read_trace(trace_file, start) if trace_file else {}
        if EVENTS.requested is not None:
            trace["server: page requested"] = (EVENTS.requested - start) * 1000.0
        trace["server: load reported"] = (finished - start) * 1000.0
        for key, value in timing.items():
            if value:
                trace["page: " + key] = value - (start + epoch_offset) * 1000.0
        result["trace"] = trace
        EVENTS.set("measured", True)  # the page may now start its round trips
        if want_bridge:
            result["bridge_ms"] = EVENTS.wait("bridge", 60)
        return result
    finally:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


# What the application keeps in its home between starts besides the web engine's data: the
# renderer probe's answer for the display (src/shell/gtk/gtk_drawing.cpp). Each run otherwise
# starts in a new home, as on a first start.
KEPT_BY_APP = ["cache/jp.pemvira.desktop/display-renderer"]


def carry(paths, source, target):
    for path in paths:
        if os.path.exists(os.path.join(source, path)):
            os.makedirs(os.path.dirname(os.path.join(target, path)), exist_ok=True)
            shutil.copyfile(os.path.join(source, path), os.path.join(target, path))


def fresh_env(home, extra):
    env = dict(os.environ)
    env.pop("GSK_RENDERER", None)  # each program draws as GTK (or the application) decides
    env.update(extra)
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"),
               XDG_CONFIG_HOME=os.path.join(home, "config"))
    return env


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


# The marks of the start-up trace, in the order in which they are printed.
TRACE_ORDER = [
    "exec", "gtk_init_check", "gtk initialised", "renderer probe: context",
    "renderer probe: answered", "g_application_run", "registered (startup emitted)", "activate",
    "open", "prefetch_dns", "web view: build", "spawn: network process", "spawn: web process",
    "spawn: other", "load_uri: call", "load_uri: returned",
    "window presented: call", "window presented: returned", "load-changed started",
    "page: navigationStart", "page: fetchStart", "page: requestStart", "server: page requested",
    "page: responseStart", "load-changed committed", "window first frame", "page: responseEnd",
    "page: first-paint", "page: first-contentful-paint", "page: domContentLoaded",
    "page: loadEventStart", "load-changed finished", "server: load reported",
]


def print_trace(results):
    names = list(results)
    marks = {name: {} for name in names}
    for name in names:
        for run in results[name]:
            for what, ms in run.get("trace", {}).items():
                marks[name].setdefault(what, []).append(ms)
    known = [m for m in TRACE_ORDER if any(m in marks[n] for n in names)]
    known += sorted({m for n in names for m in marks[n]} - set(known))
    if not known:
        return
    print("start-up trace, ms after spawn (medians; - = not seen)")
    width = max(len(m) for m in known)
    print("%-*s %s" % (width, "mark", " ".join("%18s" % n[:18] for n in names)))
    for what in known:
        cells = []
        for name in names:
            values = marks[name].get(what)
            cells.append("%18.1f" % statistics.median(values) if values else "%18s" % "-")
        print("%-*s %s" % (width, what, " ".join(cells)))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--app", required=True)
    p.add_argument("--before")
    p.add_argument("--minimal", required=True)
    p.add_argument("--chromium")
    p.add_argument("--trace")
    p.add_argument("--runs", type=int, default=9)
    p.add_argument("--port", type=int, default=8797)
    args = p.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/" % args.port

    # name, command, environment, bridge round trips, traced, files kept from run to run
    programs = [("pemvira-desktop", lambda home: [args.app], {}, True, True, KEPT_BY_APP),
                ("pemvira-desktop, 1st start", lambda home: [args.app], {}, True, True, [])]
    if args.before:
        programs.append(("pemvira-desktop (before)", lambda home: [args.before], {}, True, True,
                         []))
    programs += [("minimal WebKitGTK", lambda home: [args.minimal, url], {}, False, True, []),
                 ("minimal, cairo", lambda home: [args.minimal, url], {"GSK_RENDERER": "cairo"},
                  False, True, [])]
    if args.chromium:
        # Without a GPU, and without the background work of a browser profile; as root it refuses
        # to start with its sandbox.
        programs.append(("chromium --app", lambda home: [
            args.chromium, "--app=" + url, "--no-sandbox", "--disable-gpu", "--no-first-run",
            "--no-default-browser-check", "--disable-background-networking", "--disable-sync",
            "--disable-component-update", "--disable-default-apps", "--password-store=basic",
            "--user-data-dir=" + os.path.join(home, "chromium"), "--window-size=1280,860"],
            {}, False, False, []))

    results = {}
    kept = tempfile.TemporaryDirectory()
    for round_ in range(args.runs + 1):  # round 0 warms the file cache and is not counted
        for name, command, extra_env, want_bridge, traced, keep in programs:
            with tempfile.TemporaryDirectory() as home:
                trace_file = os.path.join(home, "trace") if traced and args.trace else None
                if trace_file:
                    extra_env = dict(extra_env, LD_PRELOAD=os.path.abspath(args.trace),
                                     STARTUP_TRACE_FILE=trace_file)
                carry(keep, os.path.join(kept.name, name), home)
                result = run_once(name, command(home), fresh_env(home, extra_env), want_bridge,
                                  trace_file)
                carry(keep, home, os.path.join(kept.name, name))
            if result is None:
                print("%s: the page did not finish loading" % name, flush=True)
                continue
            if round_ > 0:
                results.setdefault(name, []).append(result)
        print("round %d of %d done" % (round_, args.runs), flush=True)

    print("%d runs each, medians; PSS summed over the process tree" % args.runs)
    print("%-26s %12s %10s %10s" % ("program", "start-up s", "PSS MiB", "processes"))
    for name, runs in results.items():
        print("%-26s %12.3f %10.1f %10d" % (
            name, statistics.median(r["startup_s"] for r in runs),
            statistics.median(r["pss_mib"] for r in runs),
            statistics.median(r["processes"] for r in runs)))
    medians = {name: (statistics.median(r["startup_s"] for r in runs),
                      statistics.median(r["pss_mib"] for r in runs))
               for name, runs in results.items()}
    for app_name in ("pemvira-desktop", "pemvira-desktop, 1st start", "pemvira-desktop (before)"):
        app = medians.get(app_name)
        for peer in ("minimal WebKitGTK", "minimal, cairo", "chromium --app"):
            if app and peer in medians:
                print("%s / %-18s start-up %.2fx, PSS %.2fx" % (
                    app_name, peer, app[0] / medians[peer][0], app[1] / medians[peer][1]))
    for app_name in ("pemvira-desktop", "pemvira-desktop, 1st start", "pemvira-desktop (before)"):
        bridge = [t for r in results.get(app_name, []) for t in (r.get("bridge_ms") or [])]
        if bridge:
            print("%s: bridge round trip meeting_capture_supported, %d calls timed in batches "
                  "of 10 (per call): median %.3f ms, p99 %.3f ms, mean %.3f ms" % (
                      app_name, 10 * len(bridge), statistics.median(bridge),
                      percentile(bridge, 99), statistics.mean(bridge)))
    print_trace(results)
    server.shutdown()


if __name__ == "__main__":
    main()
