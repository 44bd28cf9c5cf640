"""The window on a web application that behaves as the production one does: a hidden frame of a
third party on every page, and navigations that its click handlers make by script, some only
after a request of their own has come back (harness/production_site.py).

Every action is a real click (xdotool) on the page's own element. What counts is where each
navigation ends (the window, the default browser, a desktop sign-in) and which requests the
window made on the way: an address the policy hands to the browser is never requested by it.
"""

import json
import os
import shutil
import urllib.parse

from harness import hosts, production_site as site, x11
from harness.session import App, check
from harness.stand_in import LOGIN_PATH

from . import scenario
from .common import APP, loaded_at, settle, still_on

HOME = APP + "/?client=desktop"
MEETINGS = APP + site.MEETINGS


def _start(s):
    """Starts the application on the production-like home page and waits until the hidden
    third-party frame has loaded in it. Returns the home page's load report."""
    s.server.serve_production()
    since = s.server.mark()
    _, loaded = s.start_app()
    _third_party_frame_loaded(s, since)
    return loaded


def _third_party_frame_loaded(s, since):
    check(s.server.wait_report("loaded", lambda r: r["href"] == site.THIRD_PARTY_FRAME
                               and r["frame"] == "frame", since),
          "the third-party frame did not load in the page")


# Makes the element cover the window, so that a click in its middle lands on it, whatever the
# page's layout; its own click handler stays as the page wrote it.
_COVER = """
const element = document.getElementById(%s);
element.style.cssText = 'position:fixed;inset:0;width:100%%;height:100%%;margin:0;z-index:99;'
                      + 'border:0;display:block;opacity:1';
return element.getBoundingClientRect().width > 0;
"""


def _click(s, page, element_id):
    """A real click (the pointer, through the X server) on the page's element."""
    check(page.run(_COVER % json.dumps(element_id)), "no element " + element_id)
    geometry = x11.window_geometry(s.window())
    check(geometry is not None, "no geometry of the window")
    x11.click(geometry["X"] + geometry["WIDTH"] // 2, geometry["Y"] + geometry["HEIGHT"] // 2)


def _requests_to_other_site(s):
    return s.server.requests_to(hosts.OTHER)


def _desktop_sign_in_started(s, count):
    """The browser got `count` sign-in starts, each the page's address with client=desktop and
    a challenge appended, and the window never requested the sign-in path itself (nor was it
    sent to the authorisation endpoint of a web sign-in)."""
    def starts():
        return [u for u in s.browser_urls() if u.startswith(APP + LOGIN_PATH)]
    s.wait_until(lambda: len(starts()) >= count)
    check(len(starts()) == count, "not %d desktop sign-in starts" % count, s.browser_urls())
    pairs = urllib.parse.parse_qsl(urllib.parse.urlsplit(starts()[-1]).query)
    check([k for k, _ in pairs] == ["next", "client", "app_challenge"]
          and pairs[1][1] == "desktop", "not a desktop sign-in start", starts()[-1])
    check(s.server.wait_for(lambda: len(s.server.sign_in_starts) >= count),
          "the browser did not reach the sign-in start", s.browser_entries())
    bare = [r for r in s.server.requests_to(hosts.APP, LOGIN_PATH)
            if "app_challenge=" not in r["path"]]
    check(bare == [], "the window requested the sign-in start path itself", bare)
    check(not any("/oauth2/" in r["path"] for r in s.server.requests),
          "a web sign-in was started", s.server.requests)


@scenario("production")
def help_links_go_to_the_browser_without_a_request_from_the_window(s):
    loaded = _start(s)
    page = s.page()
    # By script from a click handler, and by an ordinary link of the page.
    for count, element in enumerate(["help-script", "help-link"], start=1):
        _click(s, page, element)
        check(s.wait_until(lambda c=count: s.browser_urls().count(site.HELP) >= c),
              "the help page did not go to the browser (%s)" % element, s.browser_urls())
    settle()
    check(s.browser_urls() == [site.HELP, site.HELP], "the browser saw other URLs",
          s.browser_urls())
    check(_requests_to_other_site(s) == [], "the window requested the help site",
          _requests_to_other_site(s))
    still_on(page, loaded["pageId"], HOME)


@scenario("production")
def sign_in_started_by_script_is_a_desktop_sign_in(s):
    s.browser_hold(True)  # the sign-in stops in the browser
    loaded = _start(s)
    page = s.page()
    elements = ["sign-in-assign", "sign-in-after-await", "sign-in-replace",
                "sign-in-open-self"]
    for count, element in enumerate(elements, start=1):
        _click(s, page, element)
        _desktop_sign_in_started(s, count)
    settle()
    still_on(page, loaded["pageId"], HOME)
    check(s.server.exchanges == [], "an exchange happened", s.server.exchanges)


@scenario("production")
def sign_in_started_from_a_frame_is_a_desktop_sign_in(s):
    # The application's own sign-in widget, in a frame of the page, sends the top document to
    # the sign-in start path.
    s.browser_hold(True)
    loaded = _start(s)
    page = s.page()
    check(s.server.wait_report("loaded", lambda r: r["href"] == APP + site.SIGN_IN_FRAME
                               and r["frame"] == "frame"), "the sign-in widget did not load")
    _click(s, page, "sign-in-frame")
    _desktop_sign_in_started(s, 1)
    settle()
    still_on(page, loaded["pageId"], HOME)


@scenario("production")
def sign_in_completes_and_the_session_page_loads(s):
    # The whole road once: a script-started sign-in through the browser, back through the
    # application's URL scheme to the exchange, in the window.
    _start(s)
    page = s.page()
    since = s.server.mark()
    _click(s, page, "sign-in-after-await")
    _desktop_sign_in_started(s, 1)
    exchanges = s.server.wait_for(lambda: s.server.exchanges, timeout=30)
    check(len(exchanges) == 1 and exchanges[0]["verifier_matches"],
          "the exchange did not carry the verifier of the challenge", exchanges)
    landed = s.server.wait_report(
        "loaded", lambda r: r["href"].startswith(APP + "/api/auth/desktop/exchange?"), since, 20)
    check(landed is not None, "the exchange page did not load in the window")


@scenario("production")
def redirect_hop_to_another_site_is_decided_before_its_request(s):
    loaded = _start(s)
    page = s.page()
    landing = "https://%s/landing" % hosts.OTHER
    s.server.override(hosts.APP, "/r1", "redirect", (302, "/r2"))
    s.server.override(hosts.APP, "/r2", "redirect", (307, landing))
    page.run("const b = document.createElement('button'); b.id = 'go-r1';"
             " b.addEventListener('click', () => { location.href = '/r1'; });"
             " document.body.append(b); return true;")
    _click(s, page, "go-r1")
    check(s.wait_browser(lambda u: u == landing), "the redirect's target did not go to the "
          "browser", s.browser_urls())
    settle()
    check(_requests_to_other_site(s) == [], "the window requested the redirect's target",
          _requests_to_other_site(s))
    paths = [r["path"] for r in s.server.requests_to(hosts.APP)
             if r["path"] in ("/r1", "/r2")]
    check(paths == ["/r1", "/r2"], "each hop of the web application was not requested once",
          paths)
    still_on(page, loaded["pageId"], HOME)


def _bridge_answers(page):
    answer = page.call("meeting_capture_supported")
    check(answer.get("ok"), "the bridge refused the page", answer)


@scenario("production")
def own_pages_by_script_and_back_keep_the_bridge(s):
    _start(s)
    page = s.page()
    _bridge_answers(page)
    # A page of the application by script from a click handler, beside the third-party frame.
    since = s.server.mark()
    _click(s, page, "meetings-script")
    loaded_at(s, MEETINGS, since)
    _third_party_frame_loaded(s, since)
    _bridge_answers(s.page())
    # Back to the home page with Alt+Left: a page the policy approved, whose bridge still works.
    since = s.server.mark()
    window = s.window()
    x11.xdotool("windowfocus", "--sync", window)
    x11.xdotool("key", "--window", window, "alt+Left")
    back = loaded_at(s, HOME, since)
    page = s.page()
    _bridge_answers(page)
    # And forward again by the page's link, then back by the page's own history call.
    since = s.server.mark()
    _click(s, page, "meetings-link")
    loaded_at(s, MEETINGS, since)
    since = s.server.mark()
    s.page().run("e2e.afterReply(() => history.back()); return true;")
    again = loaded_at(s, HOME, since)
    check(again["pageId"] != back["pageId"], "the page was not loaded again")
    _bridge_answers(s.page())
    check(s.browser_urls() == [], "the browser was opened", s.browser_urls())


@scenario("production")
def no_window_without_the_navigation_gate(s):
    # The program copied where its web process extension is not: it must not run with a weaker
    # navigation policy, but stop as a start-up failure does.
    bare = os.path.join(s.scenario_dir, "bare")
    os.makedirs(bare, exist_ok=True)
    program = os.path.join(bare, "pemvira-desktop")
    shutil.copy2(s.binaries["app"], program)
    with x11.Display() as display:
        display.watch_maps()
        app = App(program, [], s.env, s.scenario_dir, "bare")
        rc = app.wait(30)
        mapped = display.mapped_windows()
    app.stop()
    check(rc == 101, "the process did not exit with status 101", rc, app.stderr()[-2000:])
    lines = [line for line in app.stderr().splitlines() if line.strip()]
    check(lines and lines[-1].startswith("failed to start PEMVIRA desktop shell: the web process "
                                         "extension libpemvira-navigation-gate.so is missing"),
          "standard error does not end with the start-up failure line", lines)
    check(mapped == [], "a window was shown", mapped)
    check(s.server.requests == [], "a page was requested", s.server.requests)
