"""Closing the window asks the page first, as a browser does: a page whose beforeunload asks to
stay gets the engine's confirmation, any other page closes at once."""

import time

from harness import x11
from harness.session import check

from . import scenario
from .common import APP, settle, still_on

# Asks to stay, and says so (a beacon still leaves while the engine waits for the answer).
_ASKS = """
addEventListener('beforeunload', (ev) => {
  navigator.sendBeacon('/__report', JSON.stringify({name: 'beforeunload', href: location.href,
                                                    frame: e2e.frame, pageId: e2e.pageId}));
  ev.preventDefault();
  ev.returnValue = '';
});
return true;
"""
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
    """Waits until the page was asked, then for the engine's confirmation. A key pressed before
    it is shown goes to the page, which the engine holds in beforeunload: it would wait behind
    the confirmation for good, and the keys after it too. Nothing tells the shell or the page
    when the confirmation is up; what shows it is the window itself: the engine dims the page
    behind its confirmation. `before` is the colour of the page's corner before the close."""
    check(s.server.wait_report("beforeunload", since=since) is not None,
          "closing the window did not ask the page", app.stderr()[-2000:])

    def dimmed():
        now = x11.pixel(window, *_corner(window))
        return now is not None and sum(now) < 0.8 * sum(before)

    check(s.wait_until(dimmed, step=0.2), "the engine's confirmation did not show",
          before, x11.pixel(window, *_corner(window)))


def _press_until(key, done, timeout=60):
    """Presses `key` until done() holds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        x11.xdotool("key", key)
        if done():
            return True
    return False


def _asking_page_closed(s):
    """A page that asks to stay, used, whose window the user closes: held by the engine's
    confirmation."""
    app, loaded = s.start_app()
    page, window = s.page(), s.window()
    page.run(_ASKS)
    _use_page(s, page, window)
    before = x11.pixel(window, *_corner(window))
    check(before is not None and sum(before) > 300, "the page's corner is not light", before)
    since = s.server.mark()
    _close(window)
    _asked(s, app, since, window, before)
    check(app.running(), "the window closed although the page asked to stay")
    return app, loaded, page


@scenario("window")
def closing_asks_a_page_that_wants_to_stay(s):
    # The user stays (Escape): the window and its page are still there, and the page runs again.
    app, loaded, page = _asking_page_closed(s)
    stayed = _press_until(
        "Escape", lambda: s.server.run_script(APP, "return e2e.pageId;", timeout=5) is not None)
    check(stayed and app.running(), "the window did not stay when the user chose to",
          app.stderr()[-2000:])
    still_on(page, loaded["pageId"], APP + "/?client=desktop")
    app.stop()

    # The user leaves (Return): the window closes and the program ends with status 0.
    app, _, _ = _asking_page_closed(s)
    check(_press_until("Return", lambda: app.wait(5) is not None),
          "the window stayed after the user chose to leave")
    check(app.process.returncode == 0, "the process ended with status %s"
          % app.process.returncode, app.stderr()[-2000:])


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
