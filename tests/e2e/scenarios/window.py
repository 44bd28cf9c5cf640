"""The window itself: links meant for a new window, closing it, and a build that cannot start."""

from harness import hosts, x11
from harness.session import check

from . import scenario
from .common import APP, settle, still_on

# A link covering the whole page, so that a click anywhere in the window lands on it; the page
# counts the clicks that reach it.
_LINK = """
const a = document.createElement('a');
a.id = 'l'; a.href = %r; a.textContent = 'link';
%s
a.style.cssText = 'position:fixed;inset:0;display:block;background:#eef;z-index:9';
document.body.append(a);
window.clicks = 0;
a.addEventListener('click', () => { window.clicks++; });
return true;
"""


def _click_link(s, page, window, href, target=None, modifiers=()):
    page.run("document.getElementById('l')?.remove();" + _LINK
             % (href, "a.target = %r;" % target if target else ""))
    geometry = x11.window_geometry(window)
    check(geometry is not None, "no geometry of the window")
    x11.click(geometry["X"] + geometry["WIDTH"] // 2, geometry["Y"] + geometry["HEIGHT"] // 2,
              modifiers)
    check(s.wait_until(lambda: page.run("return window.clicks;") == 1, timeout=30),
          "the click did not reach the link")


@scenario("window")
def links_for_a_new_window_open_nothing(s):
    _, loaded = s.start_app()
    page = s.page()
    window = s.window()
    _click_link(s, page, window, "https://%s/blank" % hosts.OTHER, target="_blank")
    _click_link(s, page, window, "https://%s/shift" % hosts.OTHER, modifiers=["shift"])
    _click_link(s, page, window, "https://%s/control" % hosts.OTHER, modifiers=["ctrl"])
    opened = page.run("return window.open('https://%s/popup') === null;" % hosts.OTHER)
    settle()
    check(s.browser_entries() == [], "a link for a new window opened something",
          s.browser_entries())
    check(s.server.requests_to(hosts.OTHER) == [], "a page of another site loaded",
          s.server.requests_to(hosts.OTHER))
    still_on(page, loaded["pageId"], APP + "/?client=desktop")
    check(opened, "window.open returned a window")

    # An ordinary click on the same kind of link is a navigation, which the policy sends out.
    _click_link(s, page, window, "https://%s/plain" % hosts.OTHER)
    check(s.wait_browser(lambda u: u == "https://%s/plain" % hosts.OTHER),
          "a plain link click was not sent to the browser", s.browser_urls())


@scenario("window")
def closing_the_window_ends_the_process_with_status_0(s):
    app, _ = s.start_app()
    # With a capture live (what happens to it: capture.py).
    answer = s.page().call("start_meeting_capture")
    check(answer.get("ok"), "the capture did not start", answer)
    window = s.window()
    with x11.Display() as display:
        display.request_close(window)
    rc = app.wait(20)
    check(rc == 0, "the process did not end with status 0 after its window closed", rc,
          app.stderr()[-2000:])


@scenario("window", needs="bad_url")
def unparsable_base_url_exits_101_without_a_window(s):
    with x11.Display() as display:
        display.watch_maps()
        app = s.launch(binary="bad_url")
        rc = app.wait(30)
        mapped = display.mapped_windows()
    check(rc == 101, "the process did not exit with status 101", rc)
    lines = [line for line in app.stderr().splitlines() if line.strip()]
    message = [line for line in lines
               if line.startswith("PEMVIRA_APP_URL must be a valid absolute URL: ")]
    check(len(message) == 1 and len(message[0]) > len("PEMVIRA_APP_URL must be a valid "
                                                      "absolute URL: "),
          "standard error does not carry the message with the parser's error", lines)
    check(lines[-1] == message[0], "the message is not the last line", lines)
    check(mapped == [], "a window was shown", mapped)
    check(s.server.requests == [], "the build loaded a page", s.server.requests)
