"""The window's keys: reload, back and forward, zoom."""

from harness import x11
from harness.session import check

from . import scenario
from .common import APP, go, loaded_at

FIRST = APP + "/?client=desktop"
SETTINGS = APP + "/settings"


def _press(s, keys):
    window = s.window()
    x11.xdotool("windowfocus", "--sync", window)
    x11.xdotool("key", "--window", window, keys)


@scenario("keys")
def reload_back_and_forward_keys(s):
    _, first = s.start_app()
    page = s.page()
    # The page swallows every key it sees: the window's keys must not depend on it.
    page.run("addEventListener('keydown', (e) => e.preventDefault(), true); return true;")
    seen = {first["pageId"]}
    for keys in ("ctrl+r", "F5"):
        since = s.server.mark()
        _press(s, keys)
        again = loaded_at(s, FIRST, since)
        check(again["pageId"] not in seen, keys + " did not load the page again")
        seen.add(again["pageId"])

    since = go(s, page, SETTINGS)
    loaded_at(s, SETTINGS, since)
    since = s.server.mark()
    _press(s, "alt+Left")
    loaded_at(s, FIRST, since)
    since = s.server.mark()
    _press(s, "alt+Right")
    loaded_at(s, SETTINGS, since)


@scenario("keys")
def zoom_keys_last_across_pages(s):
    s.start_app()
    page = s.page()
    width = lambda: page.run("return innerWidth;")  # noqa: E731
    check(width() == 1280, "not at 100 % at first", width())
    _press(s, "ctrl+plus")
    check(s.wait_until(lambda: width() < 1280, timeout=30), "ctrl+plus did not zoom in", width())
    zoomed = width()

    # Kept on the next page.
    since = go(s, page, SETTINGS)
    loaded_at(s, SETTINGS, since)
    page = s.page()
    check(width() == zoomed, "the zoom level was not kept on the next page", width(), zoomed)

    _press(s, "ctrl+minus")
    _press(s, "ctrl+minus")
    check(s.wait_until(lambda: width() > 1280, timeout=30), "ctrl+minus did not zoom out",
          width())
    _press(s, "ctrl+0")
    check(s.wait_until(lambda: width() == 1280, timeout=30), "ctrl+0 did not go back to 100 %",
          width())
