"""A window with no dead ends: its web content process killed, its server down at start."""

import os
import signal
import subprocess
import time

from harness import hosts, x11
from harness.session import check

from . import scenario
from .common import APP, go, loaded_at, settle

FIRST = APP + "/?client=desktop"


def _web_processes(app):
    """The IDs of the web content processes under the application's process."""
    parents, names = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        parents[int(entry)], names[int(entry)] = int(fields[1]), name

    def under_app(pid):
        while pid > 1:
            if pid == app.pid:
                return True
            pid = parents.get(pid, 0)
        return False

    return [pid for pid, name in names.items()
            if name.startswith("WebKitWebProces") and under_app(pid)]


def _kill_web_process(s, app):
    pids = s.wait_until(lambda: _web_processes(app), timeout=30)
    check(len(pids) == 1, "not one web content process under the application", pids)
    os.kill(pids[0], signal.SIGKILL)
    return pids[0]


def _page_requests(s):
    return [r for r in s.server.requests_to(hosts.APP) if r["path"] == "/?client=desktop"]


def _crash_loop(s, app):
    """Ends web content processes until the window stops reloading and shows its own notice.
    The shell takes an end within ten seconds of its reload for a crash loop: each process that a
    reload starts is ended as soon as it asks for the page, not once the page has loaded, which
    on a busy machine may come later than that."""
    for _ in range(5):
        requests = len(_page_requests(s))
        killed = _kill_web_process(s, app)
        s.wait_until(lambda: "showing the error page" in app.stderr()
                     or (len(_page_requests(s)) > requests
                         and killed not in _web_processes(app)), timeout=60)
        if "showing the error page" in app.stderr():
            return
    check(False, "no crash loop however soon the process ended", app.stderr()[-2000:])


@scenario("recovery")
def a_killed_web_process_brings_the_page_back_then_stops_a_crash_loop(s):
    app, first = s.start_app()
    since = s.server.mark()
    killed = _kill_web_process(s, app)
    again = loaded_at(s, FIRST, since, timeout=60)
    check(again["pageId"] != first["pageId"], "the page did not load again")
    check(killed not in _web_processes(app), "the killed process is still listed")
    check("[pemvira] the web content process crashed; reloading " + FIRST in app.stderr(),
          "no line about the crash on standard error", app.stderr()[-2000:])
    check(again["value"]["bridge"] == "object", "the reloaded page has no bridge", again)

    # The new process ends as well, soon after the reload: the window stops on its own notice.
    _crash_loop(s, app)
    requests = len(_page_requests(s))
    since = s.server.mark()
    settle()
    check(len(_page_requests(s)) == requests, "the page was loaded again in a crash loop")
    check(s.server.mark() == since, "a page reported while the notice is shown",
          s.server.reports[since:])
    check(app.running(), "the application ended")

    # Its button, a native one that has the keyboard focus, reloads the page.
    window = s.window()
    x11.xdotool("windowactivate", "--sync", window)
    x11.xdotool("key", "--window", window, "Return")
    back = loaded_at(s, FIRST, since, timeout=30)
    check(back["value"]["bridge"] == "object", "the page after the button has no bridge", back)
    answer = s.page().call("meeting_capture_supported")
    check(answer.get("ok"), "the reloaded page cannot use the bridge", answer)


@scenario("recovery", timeout=150)
def a_server_down_at_start_is_retried_and_never_counts_as_loaded(s):
    # The server is down for the first tries. When it is back, its first answer sends the window
    # to the administration area: the blank-window recovery then takes the window to the
    # settings page, which proves that the failed load and the engine's error page were never
    # counted as a loaded page.
    s.server.stop()
    try:
        app = s.launch()
        check(s.wait_until(lambda: "[pemvira] could not load " + FIRST in app.stderr(),
                           timeout=30), "no line about the failed load", app.stderr()[-2000:])
        time.sleep(6)
        check(s.server.reports == [], "a page reported while the server was down")
    finally:
        s.server.override(hosts.APP, "/", "redirect", APP + "/admin")
        s.server.start()
    up = time.monotonic()
    settings = loaded_at(s, APP + "/settings?client=desktop", 0, timeout=40)
    check(time.monotonic() - up < 35, "the page did not load within the next tries")
    check(s.wait_browser(lambda u: u == APP + "/admin"), "the administration area did not go out",
          s.browser_urls())
    check(settings["value"]["bridge"] == "object", "the settings page has no bridge", settings)

    # Loaded now: nothing retries any more, and the next administration link stays a plain one.
    requests = len(s.server.requests)
    s.page().navigate(APP + "/admin/again")
    check(s.wait_browser(lambda u: u == APP + "/admin/again"), "second /admin not opened",
          s.browser_urls())
    settle()
    check(len(s.server.requests) == requests, "the window loaded more after its page loaded",
          s.server.requests[requests:])
    check(s.browser_urls() == [APP + "/admin", APP + "/admin/again"],
          "unexpected launches of the browser", s.browser_urls())


def _launch_while_down(s, failures):
    """Starts the application with the server down and brings the server back once the load
    has failed `failures` times (the next try by the clock is then far away)."""
    s.server.stop()
    try:
        app = s.launch()
        check(s.wait_until(lambda: app.stderr().count("[pemvira] could not load ") >= failures,
                           timeout=60), "the load was not retried", app.stderr()[-2000:])
    finally:
        s.server.start()
    return app


@scenario("recovery", timeout=150)
def the_retry_button_retries_at_once(s):
    app = _launch_while_down(s, 4)  # the next try by the clock is 30 s after the fourth
    up = time.monotonic()
    window = s.window()
    x11.xdotool("windowactivate", "--sync", window)
    x11.xdotool("key", "--window", window, "Return")
    loaded_at(s, FIRST, 0, timeout=60)
    check(time.monotonic() - up < 25, "the page did not load before the next try by the clock")
    check(app.stderr().count("[pemvira] could not load ") == 4, "more tries than expected",
          app.stderr())


@scenario("recovery", timeout=150)
def the_network_coming_back_retries_at_once(s):
    app = _launch_while_down(s, 4)  # the next try by the clock is 30 s after the fourth
    up = time.monotonic()
    # A default route: GIO's network monitor reports the network available again.
    subprocess.run(["ip", "route", "add", "default", "via", "192.0.2.2", "dev", "pv0"],
                   check=True)
    try:
        loaded_at(s, FIRST, 0, timeout=60)
        check(time.monotonic() - up < 25,
              "the page did not load before the next try by the clock")
        check(app.stderr().count("[pemvira] could not load ") == 4, "more tries than expected",
              app.stderr())
    finally:
        subprocess.run(["ip", "route", "del", "default"], check=False)


@scenario("recovery")
def the_window_closes_while_its_page_is_gone(s):
    # The window's close button asks the page first; with the page's process gone it must not
    # wait for an answer that cannot come.
    app, _ = s.start_app()
    _crash_loop(s, app)
    with x11.Display() as display:
        display.request_close(s.window())
    rc = app.wait(20)
    check(rc == 0, "the window did not close with its page gone", rc, app.stderr()[-2000:])


# A deploy: the load balancer in front of the web application answers 502, 503 or 504 for a
# moment. The window takes such an answer like an unreachable server: its native notice, no error
# text shown as if it were the application, and retries by itself.

def _loaded_titles(s):
    return [r["value"]["title"] for r in s.server.reports if r["name"] == "loaded"]


def _answered(url, status):
    return "[pemvira] could not load %s (the server answered %d); retrying" % (url, status)


@scenario("recovery")
def a_deploy_answering_503_is_retried_after_its_retry_after(s):
    s.server.override(hosts.APP, "/", "status", (503, [("Retry-After", "3")]))
    app = s.launch()
    loaded = loaded_at(s, FIRST, 0, timeout=60)
    tries = _page_requests(s)
    check(len(tries) == 2, "not one try after the error", tries)
    waited = tries[1]["at"] - tries[0]["at"]
    check(waited >= 2.9, "the window asked again before the server's Retry-After", waited)
    stderr = app.stderr()
    check(_answered(FIRST, 503) in stderr, "no line about the server error", stderr[-2000:])
    check("[pemvira] the server asked to try again in 3 s" in stderr,
          "the Retry-After was not taken", stderr[-2000:])
    check(_loaded_titles(s) == ["PEMVIRA 会議録音"], "the error text was shown as a page",
          _loaded_titles(s))
    check(loaded["value"]["bridge"] == "object", "the page has no bridge", loaded)
    check(s.page().call("meeting_capture_supported").get("ok"), "the page cannot use the bridge")

    # A deploy while the application is open: the page's own navigation meets it, and lands.
    settings = APP + "/settings?client=desktop"
    s.server.override(hosts.APP, "/settings", "status", (503, [("Retry-After", "1")]))
    since = go(s, s.page(), settings)
    loaded_at(s, settings, since, timeout=60)
    check(_answered(settings, 503) in app.stderr(), "no line about the second server error",
          app.stderr()[-2000:])
    check("HTTP 503" not in _loaded_titles(s), "the error text was shown as a page",
          _loaded_titles(s))


@scenario("recovery")
def gateway_errors_follow_the_schedule_when_no_short_wait_is_asked(s):
    # A 502 that asks for an hour (too long to wait with a notice up), then a 504 without a
    # Retry-After: both are retried on the unreachable server's schedule (2 s, then 5 s).
    s.server.override(hosts.APP, "/", "status",
                      [(502, [("Retry-After", "3600")]), (504, [])])
    app = s.launch()
    loaded_at(s, FIRST, 0, timeout=60)
    tries = _page_requests(s)
    check(len(tries) == 3, "not two tries after the errors", tries)
    stderr = app.stderr()
    for status in (502, 504):
        check(_answered(FIRST, status) in stderr, "no line about the %d" % status,
              stderr[-2000:])
    check("asked to try again" not in stderr, "a Retry-After of an hour was taken", stderr)
    # The next try is armed when a try starts, so the gaps between requests that the server sees
    # differ from 2 s and 5 s by how long each request took to arrive: only their order holds.
    waits = [b["at"] - a["at"] for a, b in zip(tries, tries[1:])]
    check(waits[0] >= 1 and waits[1] > waits[0], "the tries did not follow the schedule", waits)
    check(_loaded_titles(s) == ["PEMVIRA 会議録音"], "an error text was shown as a page",
          _loaded_titles(s))


@scenario("recovery", timeout=150)
def the_retry_button_does_not_wait_out_a_retry_after(s):
    s.server.override(hosts.APP, "/", "status", (503, [("Retry-After", "60")]))
    app = s.launch()
    check(s.wait_until(lambda: "[pemvira] the server asked to try again in 60 s" in app.stderr(),
                       timeout=40), "the Retry-After was not taken", app.stderr()[-2000:])
    first = _page_requests(s)[0]["at"]
    window = s.window()
    x11.xdotool("windowactivate", "--sync", window)
    x11.xdotool("key", "--window", window, "Return")
    loaded_at(s, FIRST, 0, timeout=40)
    tries = _page_requests(s)
    check(len(tries) == 2 and tries[1]["at"] - first < 50,
          "the notice's button did not retry before the minute was up",
          [t["at"] - first for t in tries])


@scenario("recovery")
def an_error_page_of_the_application_is_shown_as_it_is(s):
    # 404 and 500 come with the application's own page: shown, never retried.
    s.server.override(hosts.APP, "/", "status", 404)
    app = s.launch()
    loaded = loaded_at(s, FIRST, 0, timeout=40)
    check(loaded["value"]["title"] == "HTTP 404", "the 404 page was not shown", loaded)
    missing = APP + "/missing"
    s.server.override(hosts.APP, "/missing", "status", 500)
    since = go(s, s.page(), missing)
    failed = loaded_at(s, missing, since)
    check(failed["value"]["title"] == "HTTP 500", "the 500 page was not shown", failed)
    # Past the schedule's first wait (2 s): nothing was asked again.
    time.sleep(3)
    settle()
    check(len(_page_requests(s)) == 1 and len(s.server.requests_to(hosts.APP, "/missing")) == 1,
          "an error page of the application was retried",
          [r["path"] for r in s.server.requests_to(hosts.APP)])
    check("could not load" not in app.stderr(), "an error page was taken for an outage",
          app.stderr()[-2000:])
