"""The desktop sign-in: the window starts it, the browser completes it, the application's URL
scheme brings the code back, and the window presents code and verifier to the exchange path."""

import re
import urllib.parse

from harness import hosts, x11
from harness.session import check
from harness.stand_in import challenge_of

from . import scenario
from .common import APP, go, loaded_at, settle

START = APP + "/api/auth/cognito/login?next=%2Fhome"
B64URL43 = re.compile(r"[A-Za-z0-9_-]{43}")


def _take_focus_away(s):
    """The user works in another application meanwhile: the window loses the focus."""
    window = s.window()
    with x11.Display() as display:
        display.focus_nowhere()
        check(display.focused_window() != window, "the window kept the keyboard focus")
    page = s.page()
    check(s.wait_until(lambda: page.run("return document.hasFocus();") is False, timeout=30),
          "the page kept the focus")


def _start_sign_in(s):
    """Opens the sign-in page, takes the focus away from the window and follows its link."""
    s.start_app()
    page = s.page()
    since = go(s, page, APP + "/login")
    loaded_at(s, APP + "/login", since)
    _take_focus_away(s)
    page = s.page()
    href = page.run("return document.getElementById('sign-in').href;")
    check(href == START, "unexpected sign-in link", href)
    since = s.server.mark()
    page.navigate(href)
    return since


def _check_start(s):
    """The browser got the page's sign-in URL with client=desktop and a challenge appended;
    the window itself did not load the sign-in path. Returns the challenge."""
    urls = s.wait_browser(lambda u: u.startswith(APP + "/api/auth/cognito/login"))
    check(len(urls) == 1, "the browser did not get one sign-in start", s.browser_urls())
    parts = urllib.parse.urlsplit(urls[0])
    pairs = urllib.parse.parse_qsl(parts.query, keep_blank_values=True)
    check([k for k, _ in pairs] == ["next", "client", "app_challenge"]
          and pairs[0][1] == "/home" and pairs[1][1] == "desktop"
          and B64URL43.fullmatch(pairs[2][1]),
          "the sign-in start URL is not the page's URL with client and challenge appended",
          urls[0])
    check(s.server.wait_for(lambda: s.server.sign_in_starts), "the browser never reached the "
          "sign-in start", s.browser_entries())
    return pairs[2][1]


def _check_exchange(s, challenge, since):
    """The window went to the exchange path with the code and the verifier of the challenge,
    and came to the front with the focus."""
    exchanges = s.server.wait_for(lambda: s.server.exchanges, timeout=30)
    check(len(exchanges) == 1, "no single exchange request", exchanges)
    exchange = exchanges[0]
    issued = s.server.sign_in_starts[-1]["code"]
    check([k for k, _ in exchange["pairs"]] == ["code", "verifier"],
          "exchange query pairs out of order", exchange)
    check(exchange["code"] == issued, "the code changed on its way", issued, exchange)
    check(B64URL43.fullmatch(exchange["verifier"] or ""), "the verifier is not 43 Base64url "
          "characters", exchange)
    check(challenge_of(exchange["verifier"]) == challenge and exchange["verifier_matches"],
          "the verifier does not match the challenge", exchange)
    landed = s.server.wait_report(
        "loaded", lambda r: r["href"].startswith(APP + "/api/auth/desktop/exchange?"), since, 20)
    check(landed is not None, "the exchange page did not load in the window")
    window = s.window()
    with x11.Display() as display:
        focused = s.wait_until(lambda: display.focused_window() == window, timeout=30)
    check(focused, "the window did not get the keyboard focus")
    page = s.page()
    check(s.wait_until(lambda: page.run("return document.hasFocus();"), timeout=30),
          "the page does not have the focus")
    check(s.server.requests_to(hosts.APP, "/api/auth/cognito/login") ==
          [r for r in s.server.requests_to(hosts.APP, "/api/auth/cognito/login")
           if "app_challenge=" in r["path"]],
          "the window loaded the sign-in start path itself", s.server.requests)


@scenario("sign_in")
def sign_in_completed_through_the_browser_while_running(s):
    since = _start_sign_in(s)
    challenge = _check_start(s)
    _check_exchange(s, challenge, since)
    # The browser opened the callback with `gio open`; the application's desktop entry started a
    # second process, which handed the URL to the running one and ended with status 0.
    done = [e for e in s.browser_entries() if "gio_open" in e]
    check(len(done) == 1 and done[0]["gio_rc"] == 0, "gio open of the callback failed", done)
    exits = s.wait_until(lambda: [e for e in s.launches() if e["event"] == "exited"])
    check(len(exits) == 1 and exits[0]["rc"] == 0 and exits[0]["args"] == [done[0]["gio_open"]],
          "the second instance did not hand over the URL and exit 0", s.launches())
    check(len(s.apps) == 1 and s.apps[0].running(), "the first instance ended")


@scenario("sign_in")
def callback_at_launch_and_on_a_second_command_line(s):
    # Launched through its URL scheme with nothing pending: the window opens as usual and the
    # code is dropped.
    s.browser_hold(True)
    app, loaded = s.start_app(["pemvira://auth/callback?code=stale"])
    check(loaded["href"] == APP + "/?client=desktop", "first page at another address", loaded)
    settle()
    check(s.server.exchanges == [], "a code without a pending sign-in was exchanged",
          s.server.exchanges)
    check(app.running(), "the application ended")

    # A sign-in whose callback arrives on the command line of a second process.
    page = s.page()
    since = go(s, page, APP + "/login")
    loaded_at(s, APP + "/login", since)
    _take_focus_away(s)
    since = s.server.mark()
    s.page().navigate(START)
    challenge = _check_start(s)
    entry = s.wait_until(lambda: [e for e in s.browser_entries() if "location" in e])
    check(entry and entry[0]["location"].startswith("pemvira://auth/callback?code="),
          "the stand-in did not send the browser to the callback", s.browser_entries())
    second = s.launch([entry[0]["location"]], name="second")
    rc = second.wait(20)
    check(rc == 0, "the second instance did not exit 0", rc, second.stderr()[-2000:])
    _check_exchange(s, challenge, since)

    # The same callback again: nothing is pending any more.
    again = s.launch([entry[0]["location"]], name="again")
    check(again.wait(20) == 0, "the third instance did not exit 0")
    settle()
    check(len(s.server.exchanges) == 1, "a callback was exchanged twice", s.server.exchanges)
    check(app.running(), "the first instance ended")
