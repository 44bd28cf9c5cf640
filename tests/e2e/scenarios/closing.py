"""Closing the window asks the page first, as a browser does: a page whose beforeunload asks to
stay has the user asked by the window, and keeps the user's answer however slowly its web process
replies; any other page closes at once."""

import os
import signal
import time

from harness import x11
from harness.session import check

from . import scenario
from .common import APP, settle, still_on
from .recovery import _web_processes

# Asks to stay, and says so (a beacon still leaves while the window waits for the answer).
_REPORT_AND_ASK = """
  navigator.sendBeacon('/__report', JSON.stringify({name: 'beforeunload', href: location.href,
                                                    frame: e2e.frame, pageId: e2e.pageId}));
  ev.preventDefault();
  ev.returnValue = '';
"""
_ASKS = "addEventListener('beforeunload', (ev) => {%s}); return true;" % _REPORT_AND_ASK
# Busy for longer than the engine waits for a reply before it closes a page anyway.
_ASKS_SLOWLY = ("addEventListener('beforeunload', (ev) => {"
                "  const until = performance.now() + 300; while (performance.now() < until) {}"
                "%s}); return true;" % _REPORT_AND_ASK)
_DOES_NOT_ASK = "addEventListener('beforeunload', () => {}); return true;"


def _use_page(s, page, window):
    """A click in the page: the engine asks beforeunload only of a page that the user used."""
    page.run("window.used = false; addEventListener('click', () => { window.used = true; });"
             "return true;")
    geometry = x11.window_geometry(window)
    check(geometry is not None, "no geometry of the window")
    x11.click(geometry["X"] + geometry["WIDTH"] // 2, geometry["Y"] + geometry["HEIGHT"] // 2)
    check(s.wait_until(lambda: page.run("return window.used;"), timeout=30),
          "the click did not reach the page")


def _close(window):
    with x11.Display() as display:
        display.request_close(window)


def _corner(window):
    """A point of the page's plain background, far from where the confirmation's box is."""
    geometry = x11.window_geometry(window)
    check(geometry is not None, "no geometry of the window")
    return 20, geometry["HEIGHT"] - 20


def _asked(s, app, since, window, before):
    """Waits until the page was asked, then for the window's question: a key pressed before it
    is up would go to the page. What shows the question is the window itself: it dims the page
    behind it. `before` is the colour of the page's corner before the close."""
    check(s.server.wait_report("beforeunload", since=since) is not None,
          "closing the window did not ask the page", app.stderr()[-2000:])

    def dimmed():
        now = x11.pixel(window, *_corner(window))
        return now is not None and sum(now) < 0.8 * sum(before)

    check(s.wait_until(dimmed, step=0.2), "the window's question did not show",
          before, x11.pixel(window, *_corner(window)))


def _asking_page_closed(s, asks=_ASKS, app=None):
    """A page that asks to stay, used, whose window the user closes: the window asks the user.
    With `app`, the page of that running application is closed again."""
    if app is None:
        app, loaded = s.start_app()
        page, window = s.page(), s.window()
        page.run(asks)
        _use_page(s, page, window)
    else:
        loaded, page, window = None, s.page(), s.window()
    before = x11.pixel(window, *_corner(window))
    check(before is not None and sum(before) > 300, "the page's corner is not light", before)
    since = s.server.mark()
    _close(window)
    _asked(s, app, since, window, before)
    check(app.running(), "the window closed although the page asked to stay")
    return app, loaded, page


def _stayed(s, app, page, page_id):
    """The window and its page are still there after the engine's last word on the close, and
    the page runs again."""
    settle()
    check(app.running(), "the window closed although the user chose to stay", app.stderr()[-2000:])
    still_on(page, page_id, APP + "/?client=desktop")


@scenario("window")
def closing_asks_a_page_that_wants_to_stay(s):
    # Return answers the question's default: the user stays, as with Escape.
    app, loaded, page = _asking_page_closed(s)
    x11.xdotool("key", "Return")
    _stayed(s, app, page, loaded["pageId"])
    _asking_page_closed(s, app=app)
    x11.xdotool("key", "Escape")
    _stayed(s, app, page, loaded["pageId"])

    # The user leaves (the other button): the window closes and the program ends with status 0.
    _asking_page_closed(s, app=app)
    x11.xdotool("key", "Tab", "Return")
    check(app.wait(30) is not None, "the window stayed after the user chose to leave")
    check(app.process.returncode == 0, "the process ended with status %s"
          % app.process.returncode, app.stderr()[-2000:])


@scenario("window")
def closing_keeps_the_answer_of_a_slow_page(s):
    # The page takes longer over beforeunload than the engine waits: it is still asked.
    app, loaded, page = _asking_page_closed(s, asks=_ASKS_SLOWLY)
    x11.xdotool("key", "Escape")
    _stayed(s, app, page, loaded["pageId"])

    # The web process replies late to the user's answer: the page still stays.
    _asking_page_closed(s, app=app)
    pids = _web_processes(app)
    check(len(pids) == 1, "not one web content process under the application", pids)
    os.kill(pids[0], signal.SIGSTOP)
    try:
        x11.xdotool("key", "Escape")
        time.sleep(0.5)  # ten times what the engine waits for the reply
    finally:
        os.kill(pids[0], signal.SIGCONT)
    _stayed(s, app, page, loaded["pageId"])


@scenario("window")
def closing_a_page_that_does_not_ask_ends_with_status_0(s):
    for script in ("return true;", _DOES_NOT_ASK):
        app, _ = s.start_app()
        page, window = s.page(), s.window()
        page.run(script)
        _use_page(s, page, window)
        # The page's own window.close() is not the user's: it closes nothing.
        page.run("e2e.afterReply(() => window.close()); return true;")
        settle()
        check(app.running(), "the page closed the window by itself", script)

        _close(window)
        rc = app.wait(20)
        check(rc == 0, "the process did not end with status 0 after its window closed", script,
              rc, app.stderr()[-2000:])
