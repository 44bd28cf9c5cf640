"""A window with no dead ends: its web content process killed, its server down at start."""

import os
import signal
import subprocess
import time

from harness import hosts, x11
from harness.session import check

from . import scenario
from .common import APP, loaded_at, settle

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
    pids = s.wait_until(lambda: _web_processes(app), timeout=10)
    check(len(pids) == 1, "not one web content process under the application", pids)
    os.kill(pids[0], signal.SIGKILL)
    return pids[0]


def _page_requests(s):
    return [r for r in s.server.requests_to(hosts.APP) if r["path"] == "/?client=desktop"]


@scenario("recovery")
def a_killed_web_process_brings_the_page_back_then_stops_a_crash_loop(s):
    app, first = s.start_app()
    since = s.server.mark()
    killed = _kill_web_process(s, app)
    again = loaded_at(s, FIRST, since, timeout=30)
    check(again["pageId"] != first["pageId"], "the page did not load again")
    check(killed not in _web_processes(app), "the killed process is still listed")
    check("[pemvira] the web content process crashed; reloading " + FIRST in app.stderr(),
          "no line about the crash on standard error", app.stderr()[-2000:])
    check(again["value"]["bridge"] == "object", "the reloaded page has no bridge", again)

    # The new process ends as well, soon after the reload: the window stops on its own notice.
    requests = len(_page_requests(s))
    since = s.server.mark()
    _kill_web_process(s, app)
    check(s.wait_until(lambda: "showing the error page" in app.stderr(), timeout=10),
          "no line about the crash loop", app.stderr()[-2000:])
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
    app = _launch_while_down(s, 3)  # the next try by the clock is 10 s after the third
    up = time.monotonic()
    window = s.window()
    x11.xdotool("windowactivate", "--sync", window)
    x11.xdotool("key", "--window", window, "Return")
    loaded_at(s, FIRST, 0, timeout=20)
    check(time.monotonic() - up < 8, "the page did not load at once")
    check(app.stderr().count("[pemvira] could not load ") == 3, "more tries than expected",
          app.stderr())


@scenario("recovery", timeout=150)
def the_network_coming_back_retries_at_once(s):
    app = _launch_while_down(s, 4)  # the next try by the clock is 30 s after the fourth
    up = time.monotonic()
    # A default route: GIO's network monitor reports the network available again.
    subprocess.run(["ip", "route", "add", "default", "via", "192.0.2.2", "dev", "pv0"],
                   check=True)
    try:
        loaded_at(s, FIRST, 0, timeout=30)
        check(time.monotonic() - up < 10, "the page did not load at once")
        check(app.stderr().count("[pemvira] could not load ") == 4, "more tries than expected",
              app.stderr())
    finally:
        subprocess.run(["ip", "route", "del", "default"], check=False)


@scenario("recovery")
def the_window_closes_while_its_page_is_gone(s):
    # The window's close button asks the page first; with the page's process gone it must not
    # wait for an answer that cannot come.
    app, _ = s.start_app()
    since = s.server.mark()
    _kill_web_process(s, app)
    loaded_at(s, FIRST, since, timeout=30)
    _kill_web_process(s, app)
    check(s.wait_until(lambda: "showing the error page" in app.stderr(), timeout=10),
          "no line about the crash loop", app.stderr()[-2000:])
    with x11.Display() as display:
        display.request_close(s.window())
    rc = app.wait(20)
    check(rc == 0, "the window did not close with its page gone", rc, app.stderr()[-2000:])
