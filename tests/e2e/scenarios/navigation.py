"""Where each navigation of the main web view goes: the window, the default browser, or nowhere."""

from harness import desktop_env, hosts
from harness.session import check

from . import scenario
from .common import APP, go, loaded_at, settle, still_on


@scenario("navigation")
def same_origin_stays(s):
    s.start_app()
    page = s.page()
    # Other paths of the origin, the explicit default port, paths that only start like the
    # special ones, and the sign-in path with a trailing slash all stay in the window.
    for url, href in [
        (APP + "/settings?tab=1#top", APP + "/settings?tab=1#top"),
        ("https://app.pemvira.test:443/administrator", APP + "/administrator"),
        (APP + "/adminx", APP + "/adminx"),
        (APP + "/api/auth/cognito/login/", APP + "/api/auth/cognito/login/"),
    ]:
        since = go(s, page, url)
        loaded_at(s, href, since)
    paths = [r["path"] for r in s.server.requests_to(hosts.APP)]
    check(paths == ["/?client=desktop", "/settings?tab=1", "/administrator", "/adminx",
                    "/api/auth/cognito/login/"], "unexpected requests", paths)
    settle()
    check(s.browser_urls() == [], "the browser was opened", s.browser_urls())


@scenario("navigation")
def admin_goes_to_browser(s):
    # No wait for the load's end to reach the application: the engine reports it over the same
    # channel as the navigation below, which the page can only start after its onload.
    _, loaded = s.start_app()
    page = s.page()
    for url in [APP + "/admin", APP + "/admin/users?sort=name#list"]:
        page.navigate(url)
        check(s.wait_browser(lambda u, url=url: u == url), "not opened in the browser: " + url,
              s.browser_urls())
    still_on(page, loaded["pageId"], APP + "/?client=desktop")
    settle()
    paths = [r["path"] for r in s.server.requests_to(hosts.APP)]
    check(paths == ["/?client=desktop"], "the window loaded more than its first page "
          "(an /admin page, or a recovery although a page had loaded)", paths)


def _check_recovery(s):
    # The administration page went to the browser, and the window, which never showed a
    # page, went once to the settings page.
    check(s.wait_browser(lambda u: u == APP + "/admin"), "/admin not opened in the browser",
          s.browser_urls())
    settings = loaded_at(s, APP + "/settings?client=desktop", 0, timeout=30)
    # Once a page has loaded there is no second recovery.
    page = s.page()
    page.navigate(APP + "/admin/again")
    check(s.wait_browser(lambda u: u == APP + "/admin/again"), "second /admin not opened",
          s.browser_urls())
    settle()
    still_on(page, settings["pageId"], APP + "/settings?client=desktop")
    recoveries = s.server.requests_to(hosts.APP, "/settings")
    check(len(recoveries) == 1, "recovered more than once", recoveries)
    check(s.server.requests_to(hosts.APP, "/admin") == [], "an /admin page loaded in the window")


@scenario("navigation")
def blank_window_recovers_when_first_page_never_finishes(s):
    # The first page's script sends the window to /admin before the page has finished loading;
    # the page never finishes.
    s.server.override(hosts.APP, "/", "hold", "location.href = '/admin';")
    s.launch()
    _check_recovery(s)


@scenario("navigation")
def blank_window_recovers_when_first_load_redirects_to_admin(s):
    s.server.override(hosts.APP, "/", "redirect", "/admin")
    s.launch()
    _check_recovery(s)


@scenario("navigation")
def sign_in_hosts_stay_but_their_authorize_endpoint_goes_out(s):
    s.start_app()
    page = s.page()
    cognito = "https://" + hosts.COGNITO_DOMAIN
    sub = "https://" + hosts.COGNITO_SUB
    auth = "https://" + hosts.AUTH_DOMAIN
    since = go(s, page, cognito + "/login?client_id=x")
    loaded_at(s, cognito + "/login?client_id=x", since)
    page = s.page(cognito)
    since = go(s, page, sub + "/logout")
    loaded_at(s, sub + "/logout", since)
    page = s.page(sub)
    since = go(s, page, auth + "/login")
    here = loaded_at(s, auth + "/login", since)
    page = s.page(auth)
    out = [cognito + "/oauth2/authorize?response_type=code&client_id=x",
           sub + "/oauth2/authorizeX",
           auth + "/oauth2/authorize"]
    for url in out:
        page.navigate(url)
        check(s.wait_browser(lambda u, url=url: u == url), "not opened in the browser: " + url,
              s.browser_urls())
    still_on(page, here["pageId"], auth + "/login")
    check(not any("/oauth2/" in r["path"] for r in s.server.requests),
          "an authorize page loaded in the window", s.server.requests)


@scenario("navigation")
def other_hosts_and_schemes_go_to_browser(s):
    _, loaded = s.start_app()
    page = s.page()
    out = [
        "https://%s/page?x=1#part" % hosts.OTHER,
        "https://%s/login" % hosts.LOOKALIKE,  # ends with the sign-in domain, no dot before it
        "https://%s:8443/" % hosts.APP,  # another port
        "http://%s/" % hosts.APP,  # the production host over http
        "mailto:someone@example.test?subject=PEMVIRA",
        "tel:+81-3-0000-0000",
    ]
    for url in out:
        page.navigate(url)
        check(s.wait_browser(lambda u, url=url: u == url), "not opened in the browser: " + url,
              s.browser_urls())
    check(s.browser_urls() == out, "the browser saw other URLs", s.browser_urls())
    still_on(page, loaded["pageId"], APP + "/?client=desktop")
    settle()
    check([r for r in s.server.requests if r["host"] != hosts.APP or r["port"] != 443] == [],
          "a page of another origin loaded in the window", s.server.requests)


@scenario("navigation")
def local_files_and_other_schemes_open_nothing(s):
    _, loaded = s.start_app()
    page = s.page()
    # The browser stand-in also claims local files and the probe scheme, and the application's
    # own scheme reaches the application: any of them being opened would be seen.
    for url in ["file:///etc/hosts", desktop_env.PROBE_SCHEME + ":hello",
                "pemvira://auth/callback?code=from-a-page"]:
        page.navigate(url)
    settle()
    check(s.browser_entries() == [], "something was opened", s.browser_entries())
    check(s.launches() == [], "the application's URL scheme was opened", s.launches())
    still_on(page, loaded["pageId"], APP + "/?client=desktop")
    check(s.server.exchanges == [], "an exchange happened", s.server.exchanges)
