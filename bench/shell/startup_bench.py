#!/usr/bin/python3
"""Start-up time, memory and bridge round trip of the desktop application, side by side.

    startup_bench.py --app APP --minimal MINIMAL [--chromium CHROMIUM] [--runs N] [--port P]

Run inside a display and a session bus (startup_bench.sh does that). Serves one local page on
127.0.0.1:P; APP must be built with PEMVIRA_APP_URL and PEMVIRA_PRODUCTION_ORIGIN both
http://127.0.0.1:P, so that the page is its production origin and may call
meeting_capture_supported. The minimal program runs twice: drawn
by GTK as it chooses (the floor) and with GSK_RENDERER=cairo (the floor with cairo). Rounds
alternate between the programs. For each program and run: the time from
process start until the page reports its load event, the sum of PSS over the whole process tree
two seconds later, and then, for the application, 1,000 bridge round trips timed in the page
(in batches of ten: WebKitGTK rounds performance.now() to whole milliseconds).
Measures and prints; asserts nothing.
"""

import argparse
import json
import os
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
        self.finished = None
        self.measured = None
        self.bridge = None

    def reset(self):
        with self.lock:
            self.finished = None
            self.measured = None
            self.bridge = None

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
        if self.path == "/go":
            EVENTS.wait("measured", 60)
            self.send_response(204)
            self.end_headers()
            return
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


def run_once(name, command, env, want_bridge):
    EVENTS.reset()
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        finished = EVENTS.wait("finished", 60)
        if finished is None:
            return None
        time.sleep(2)
        tree = descendants(process.pid)
        result = {"startup_s": finished - start, "pss_mib": pss_kib(tree) / 1024.0,
                  "processes": len(tree)}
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


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--app", required=True)
    p.add_argument("--minimal", required=True)
    p.add_argument("--chromium")
    p.add_argument("--runs", type=int, default=9)
    p.add_argument("--port", type=int, default=8797)
    args = p.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/" % args.port

    programs = [("pemvira-desktop", lambda home: [args.app], {}, True),
                ("minimal WebKitGTK", lambda home: [args.minimal, url], {}, False),
                ("minimal, cairo", lambda home: [args.minimal, url], {"GSK_RENDERER": "cairo"},
                 False)]
    if args.chromium:
        programs.append(("chromium --app", lambda home: [
            args.chromium, "--app=" + url, "--no-sandbox", "--no-first-run",
            "--no-default-browser-check", "--user-data-dir=" + os.path.join(home, "chromium"),
            "--window-size=1280,860"], {}, False))

    results = {}
    for round_ in range(args.runs + 1):  # round 0 warms the file cache and is not counted
        for name, command, extra_env, want_bridge in programs:
            with tempfile.TemporaryDirectory() as home:
                result = run_once(name, command(home), fresh_env(home, extra_env), want_bridge)
            if result is None:
                print("%s: the page did not finish loading" % name, flush=True)
                continue
            if round_ > 0:
                results.setdefault(name, []).append(result)

    print("%d runs each, medians; PSS summed over the process tree" % args.runs)
    print("%-20s %12s %10s %10s" % ("program", "start-up s", "PSS MiB", "processes"))
    for name, runs in results.items():
        print("%-20s %12.3f %10.1f %10d" % (
            name, statistics.median(r["startup_s"] for r in runs),
            statistics.median(r["pss_mib"] for r in runs),
            statistics.median(r["processes"] for r in runs)))
    medians = {name: (statistics.median(r["startup_s"] for r in runs),
                      statistics.median(r["pss_mib"] for r in runs))
               for name, runs in results.items()}
    app = medians.get("pemvira-desktop")
    for floor in ("minimal WebKitGTK", "minimal, cairo"):
        if app and floor in medians:
            print("pemvira-desktop / %-18s start-up %.2fx, PSS %.2fx" % (
                floor, app[0] / medians[floor][0], app[1] / medians[floor][1]))
    bridge = [t for r in results.get("pemvira-desktop", []) for t in (r.get("bridge_ms") or [])]
    if bridge:
        print("bridge round trip meeting_capture_supported, %d calls timed in batches of 10 "
              "(per call): median %.3f ms, p99 %.3f ms, mean %.3f ms" % (
                  10 * len(bridge), statistics.median(bridge), percentile(bridge, 99),
                  statistics.mean(bridge)))
    server.shutdown()


if __name__ == "__main__":
    main()
