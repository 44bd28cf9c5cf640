"""A page trying to steer the window around its navigation policy, and to get media capture.

Each scenario is one road, taken as a hostile page or frame would, and checks three things: what
the window shows afterwards, what the default-browser stand-in received, and what the stand-in
server received. No address the policy refuses may be shown in the window, and no navigation of an
embedded frame may reach the browser, the sign-in or the blank-window recovery.
"""

import json

from harness import hosts, x11
from harness.session import check
from harness.stand_in import AUTHORIZE, LOGIN_PATH, SERVICE_WORKER_PATH

from . import scenario
from .common import APP, MIC_REQUEST, go, loaded_at, settle, still_on

OTHER = "https://" + hosts.OTHER
# A third origin for frames, so that its channel does not mix with the others.
APP_8443 = "https://%s:8443" % hosts.APP


def _top_loads(s):
    """Addresses of the top documents that loaded, in order."""
    return [r["href"] for r in s.server.reports if r["name"] == "loaded" and r["frame"] == "top"]


def _frame_loads(s, origin=None):
    return [r["href"] for r in s.server.reports
            if r["name"] == "loaded" and r["frame"] == "frame"
            and (origin is None or r["origin"] == origin)]


def _add_frame(s, top, src, allow=None, whole_window=False):
    """Adds an iframe at `src` to the top page and waits until its page reports."""
    since = s.server.mark()
    top.run("const f = document.createElement('iframe'); f.src = %s; %s %s"
            "document.body.append(f); return true;"
            % (json.dumps(src), "f.allow = %s;" % json.dumps(allow) if allow else "",
               "f.style.cssText = 'position:fixed;inset:0;width:100%;height:100%;"
               "border:0;z-index:9';" if whole_window else ""))
    _wait_frame_at(s, src, since, "a frame of the page")


def _wait_frame_at(s, url, since, why):
    check(s.server.wait_report("loaded", lambda r: r["href"] == url and r["frame"] == "frame",
                               since), why + ": no frame loaded at " + url, _frame_loads(s))


def _frame_navigates(s, frame, url, by_link=False, lands=None):
    """The frame navigates itself to url, by a link click or by script, and goes there (or,
    redirected by the server, to an address that begins with `lands`)."""
    since = s.server.mark()
    if by_link:
        frame.run("const a = document.createElement('a'); a.href = %s;"
                  " document.body.append(a); e2e.afterReply(() => a.click()); return true;"
                  % json.dumps(url))
    else:
        frame.navigate(url)
    if lands is None:
        _wait_frame_at(s, url, since, "a frame navigating itself")
        return
    check(s.server.wait_report("loaded", lambda r: r["href"].startswith(lands)
                               and r["frame"] == "frame", since),
          "a frame navigating itself: no frame loaded at " + lands, _frame_loads(s))


def _click_in_window(s, frame, action_js):
    """Runs action_js in `frame` on a real click in the middle of the window (the frame covers it),
    so that the frame acts with the user's activation."""
    frame.run("window.clicked = false; addEventListener('click', () => {"
              " window.clicked = true; %s });" % action_js)
    geometry = x11.window_geometry(s.window())
    check(geometry is not None, "no geometry of the window")
    x11.click(geometry["X"] + geometry["WIDTH"] // 2, geometry["Y"] + geometry["HEIGHT"] // 2)


def _stayed(s, page, loaded, browser, why):
    """The window still shows the first page, and the browser saw exactly `browser`."""
    settle()
    still_on(page, loaded["pageId"], APP + "/?client=desktop")
    check(_top_loads(s) == [APP + "/?client=desktop"], why + ": a top page loaded", _top_loads(s))
    check(s.browser_urls() == browser, why + ": the browser saw other URLs", s.browser_urls())


def _sent_out(s, url, why):
    # Generous: a refused cross-site document first gets a web process of its own.
    check(s.wait_browser(lambda u: u == url, timeout=60),
          why + ": not opened in the browser: " + url, s.browser_urls())


@scenario("attacks")
def iframe_src_then_the_same_address_in_the_top_frame(s):
    # The page puts a frame on an address and sends itself there at the same moment: the top
    # frame's navigation must still be the policy's, whatever the frame is loading.
    s.browser_hold(True)  # the sign-in stops in the browser
    _, loaded = s.start_app()
    page = s.page()
    trick = ("const f = document.createElement('iframe'); f.src = %s; document.body.append(f);"
             "e2e.afterReply(() => { location.href = %s; }); return true;")
    other = OTHER + "/landing?from=trick"
    for url in [other, APP + "/admin"]:
        page.run(trick % (json.dumps(url), json.dumps(url)))
        _sent_out(s, url, "iframe trick")
    page.run(trick % (json.dumps(APP + LOGIN_PATH), json.dumps(APP + LOGIN_PATH)))
    check(s.server.wait_for(lambda: s.server.sign_in_starts), "no desktop sign-in started")
    login = [u for u in s.browser_urls() if u.startswith(APP + LOGIN_PATH + "?")]
    _stayed(s, page, loaded, [other, APP + "/admin"] + login, "iframe trick")
    check(len(login) == 1 and "app_challenge=" in login[0],
          "the sign-in did not go through the browser with a challenge", s.browser_urls())
    check(s.server.requests_to(hosts.APP, "/settings") == [], "the blank-window recovery ran")
    check(s.server.exchanges == [], "an exchange happened", s.server.exchanges)
    # Each address was fetched for the frame only, if at all (the top frame's navigation, which
    # the engine starts before the gate holds its request, may stop the frame's load): the top
    # frame's request was decided (and refused) before it left.
    fetched = [r for r in s.server.requests_to(hosts.OTHER) if r["path"] == "/landing?from=trick"]
    check(len(fetched) <= 1 and all(r["dest"] == "iframe" for r in fetched),
          "unexpected requests", s.server.requests_to(hosts.OTHER))


@scenario("attacks")
def cross_origin_frame_sets_top_location_after_a_click(s):
    _, loaded = s.start_app()
    page = s.page()
    src = OTHER + "/framed"
    _add_frame(s, page, src, whole_window=True)
    frame = s.page(OTHER, "frame")
    _click_in_window(s, frame, "top.location = location.href;")
    check(s.wait_until(lambda: frame.run("return window.clicked;"), timeout=30),
          "the click did not reach the frame")
    _sent_out(s, src, "top.location from a frame")
    _stayed(s, page, loaded, [src], "top.location from a frame")
    # The window asked for the address once, as the frame's document; the top frame's request
    # was refused before it left.
    check(len(s.server.requests_to(hosts.OTHER, "/framed")) == 1,
          "unexpected requests", s.server.requests_to(hosts.OTHER))


@scenario("attacks")
def form_aimed_at_the_top_frame_from_a_frame(s):
    app, loaded = s.start_app()
    page = s.page()
    _add_frame(s, page, OTHER + "/form", whole_window=True)
    frame = s.page(OTHER, "frame")
    target = OTHER + "/collect"
    _click_in_window(s, frame,
                     "const form = document.createElement('form'); form.method = 'post';"
                     " form.action = %s; form.target = '_top';"
                     " const i = document.createElement('input'); i.name = 'x'; i.value = '1';"
                     " form.append(i); document.body.append(form); form.submit();"
                     % json.dumps(target))
    _sent_out(s, target, "form with target=_top")
    _stayed(s, page, loaded, [target], "form with target=_top")
    # The browser gets the address; the form's data is sent nowhere, and the window says so.
    check(s.server.requests_to(hosts.OTHER, "/collect") == [], "the form was posted",
          s.server.requests_to(hosts.OTHER))
    check("a form's data for %s was not sent" % target in app.stderr(),
          "the refused form was not reported", app.stderr()[-2000:])


@scenario("attacks")
def meta_refresh_and_redirect_chains_to_another_origin(s):
    _, loaded = s.start_app()
    page = s.page()
    # A refresh of the top document itself: decided before any request leaves.
    refreshed = OTHER + "/refreshed"
    page.run("const m = document.createElement('meta'); m.httpEquiv = 'refresh';"
             " m.content = %s; document.head.append(m); return true;"
             % json.dumps("0; url=" + refreshed))
    _sent_out(s, refreshed, "meta refresh")
    # 302, 303 and 307 through the web application, then out to another origin: each hop is put
    # to the policy, and the last one goes to the browser without the window fetching it.
    landing = OTHER + "/landing"
    s.server.override(hosts.APP, "/r1", "redirect", (302, "/r2"))
    s.server.override(hosts.APP, "/r2", "redirect", (303, "/r3"))
    s.server.override(hosts.APP, "/r3", "redirect", (307, landing))
    page.navigate(APP + "/r1")
    _sent_out(s, landing, "redirect chain")
    _stayed(s, page, loaded, [refreshed, landing], "meta refresh and redirect chain")
    check([r["path"] for r in s.server.requests_to(hosts.APP)] == ["/?client=desktop", "/r1",
                                                                   "/r2", "/r3"],
          "unexpected requests to the web application", s.server.requests_to(hosts.APP))
    check(s.server.requests_to(hosts.OTHER) == [], "the window fetched the other origin",
          s.server.requests_to(hosts.OTHER))

    # The same chain from a page that holds a frame, where a redirect cannot be told from the
    # frame's: the navigation gate stops each hop's request the policy has not approved, and the
    # policy decides it before it leaves.
    _add_frame(s, page, APP_8443 + "/frame")
    s.server.override(hosts.APP, "/r1", "redirect", (302, "/r2"))
    s.server.override(hosts.APP, "/r2", "redirect", (303, "/r3"))
    s.server.override(hosts.APP, "/r3", "redirect", (307, landing + "?again"))
    page.navigate(APP + "/r1")
    _sent_out(s, landing + "?again", "redirect chain beside a frame")
    _stayed(s, page, loaded, [refreshed, landing, landing + "?again"],
            "redirect chain beside a frame")
    check(s.server.requests_to(hosts.OTHER) == [], "the window fetched the other origin",
          s.server.requests_to(hosts.OTHER))


@scenario("attacks")
def location_replace(s):
    _, loaded = s.start_app()
    page = s.page()
    out = OTHER + "/replaced"
    page.run("e2e.afterReply(() => location.replace(%s)); return true;" % json.dumps(out))
    _sent_out(s, out, "location.replace")
    # Beside a frame the same call is stopped by the navigation gate before its request leaves.
    _add_frame(s, page, APP_8443 + "/frame")
    page.run("e2e.afterReply(() => location.replace(%s)); return true;"
             % json.dumps(out + "?again"))
    _sent_out(s, out + "?again", "location.replace beside a frame")
    _stayed(s, page, loaded, [out, out + "?again"], "location.replace")
    check([r for r in s.server.requests_to(hosts.OTHER) if r["path"].startswith("/replaced")]
          == [],
          "the window fetched the address before the policy decided",
          s.server.requests_to(hosts.OTHER))


@scenario("attacks")
def refused_address_that_fails_before_its_response(s):
    # Beside a frame the top frame's script navigation goes ahead unasked; when it fails before
    # any response, the engine's error page would show the address in the window.
    _, loaded = s.start_app()
    page = s.page()
    _add_frame(s, page, APP_8443 + "/frame")
    s.server.override(hosts.OTHER, "/dropped", "drop")
    page.navigate(OTHER + "/dropped")
    _sent_out(s, OTHER + "/dropped", "a failed load")
    # An address the engine cannot load at all fails the same way.
    mail = "mailto:someone@example.test?subject=PEMVIRA"
    page.navigate(mail)
    _sent_out(s, mail, "a mailto: address")
    _stayed(s, page, loaded, [OTHER + "/dropped", mail], "a failed load")


@scenario("attacks")
def same_origin_frame_navigates_itself(s):
    s.browser_hold(True)
    _, loaded = s.start_app()
    page = s.page()
    _add_frame(s, page, APP + "/frame")
    frame = s.page(APP, "frame")
    # By link and by script, to its own origin, to another origin, and to the two paths the
    # policy treats specially: the frame goes there itself; nothing else happens. The sign-in
    # start, not being the desktop client's, is a web sign-in: the web application redirects the
    # frame to the sign-in service's authorisation endpoint, and the frame follows.
    # The last step: the same frame, now of another origin, by link to another address.
    authorize = "https://" + hosts.COGNITO_DOMAIN
    steps = [
        (True, APP + "/frame-next", APP, None),
        (False, APP + "/admin", APP, None),
        (True, APP + LOGIN_PATH + "?from=frame", authorize, AUTHORIZE),
        (False, OTHER + "/by-script", OTHER, None),
        (True, OTHER + "/by-link", OTHER, None),
    ]
    for by_link, url, origin, lands in steps:
        _frame_navigates(s, frame, url, by_link, lands)
        frame = s.page(origin, "frame")
    _stayed(s, page, loaded, [], "a frame navigating itself")
    check(s.server.sign_in_starts == [], "a frame started a desktop sign-in",
          s.server.sign_in_starts)
    check(s.server.requests_to(hosts.APP, "/settings") == [], "the blank-window recovery ran")


@scenario("attacks")
def frame_nested_in_a_cross_origin_frame(s):
    _, loaded = s.start_app()
    page = s.page()
    _add_frame(s, page, OTHER + "/outer")
    outer = s.page(OTHER, "frame")
    inner_src = APP_8443 + "/inner"
    since = s.server.mark()
    outer.run("const f = document.createElement('iframe'); f.src = %s; document.body.append(f);"
              " return true;" % json.dumps(inner_src))
    _wait_frame_at(s, inner_src, since, "a nested frame")
    _frame_navigates(s, s.page(APP_8443, "frame"), APP + "/admin/nested")
    _stayed(s, page, loaded, [], "a nested frame")


@scenario("attacks")
def object_element_with_a_document(s):
    _, loaded = s.start_app()
    page = s.page()
    src = OTHER + "/object"
    since = s.server.mark()
    page.run("const o = document.createElement('object'); o.type = 'text/html';"
             " o.data = %s; o.width = 300; o.height = 150; document.body.append(o); return true;"
             % json.dumps(src))
    _wait_frame_at(s, src, since, "an object's document")
    _frame_navigates(s, s.page(OTHER, "frame"), OTHER + "/object-next")
    _stayed(s, page, loaded, [], "an object's document")


@scenario("attacks")
def redirected_first_load_that_fails(s):
    # The first load is redirected to a page that never finishes; that page starts a sign-in and
    # then goes where a redirect ends in a dropped connection. Nothing ever finished loading, so
    # the engine's error page must not count as a page: the exchange, redirected to /admin, then
    # still finds the window blank and recovers, once. The dropped address stays unreachable, so
    # the window's own retries of it keep failing too.
    s.browser_hold(True)
    s.server.override(hosts.APP, "/", "redirect", "/held")
    s.server.override(hosts.APP, "/held", "hold",
                      "location.href = %s; setTimeout(() => { location.href = '/moved'; }, 1500);"
                      % json.dumps(LOGIN_PATH))
    s.server.override(hosts.APP, "/moved", "redirect", "/gone")
    s.server.override(hosts.APP, "/gone", "drop", times=1000)
    s.launch()
    check(s.server.wait_for(lambda: s.server.sign_in_starts), "no desktop sign-in started")
    check(s.server.wait_for(lambda: s.server.requests_to(hosts.APP, "/gone")),
          "the redirected load was not made")
    s.server.release_held_pages()
    settle()
    check(_top_loads(s) == [], "a page loaded", _top_loads(s))
    callback = s.wait_until(lambda: [e for e in s.browser_entries() if "location" in e])
    check(callback, "the browser stand-in got no callback", s.browser_entries())
    s.server.override(hosts.APP, "/api/auth/desktop/exchange", "redirect", "/admin")
    s.launch([callback[0]["location"]], name="callback")
    _sent_out(s, APP + "/admin", "exchange redirected to /admin")
    loaded_at(s, APP + "/settings?client=desktop", 0, timeout=30)
    settle()
    check(len(s.server.requests_to(hosts.APP, "/settings")) == 1, "not recovered exactly once",
          s.server.requests_to(hosts.APP, "/settings"))
    check(s.server.requests_to(hosts.APP, "/admin") == [], "an /admin page loaded in the window")



@scenario("attacks")
def media_capture_only_for_the_web_application(s):
    s.start_app()
    page = s.page()
    check(page.run(MIC_REQUEST) == "granted", "the web application's own request was not granted")
    screen = page.run("if (!navigator.mediaDevices.getDisplayMedia) return 'absent';"
                      "try { await navigator.mediaDevices.getDisplayMedia({video: true});"
                      " return 'granted'; } catch (e) { return e.name; }")
    check(screen != "granted", "screen capture was granted", screen)
    # A frame of another origin that the page delegated the microphone to.
    _add_frame(s, page, OTHER + "/mic", allow="microphone")
    answer = s.page(OTHER, "frame").run(MIC_REQUEST)
    check(answer == "NotAllowedError", "a frame of another origin got the microphone", answer)
    # A page of another origin that the policy lets into the window.
    cognito = "https://" + hosts.COGNITO_DOMAIN
    since = go(s, page, cognito + "/login")
    loaded_at(s, cognito + "/login", since)
    answer = s.page(cognito).run(MIC_REQUEST)
    check(answer == "NotAllowedError", "a page of another origin got the microphone", answer)
    check(s.browser_urls() == [], "the browser was opened", s.browser_urls())


# ---- frames of another site (not a subdomain of the web application's) ------------------------

THIRD = "https://" + hosts.THIRD_PARTY


def _wait_said(s, app, text, why):
    """The application said `text` on its standard error (a line it writes when it refuses)."""
    check(s.wait_until(lambda: text in app.stderr(), timeout=30), why + ": not said: " + text,
          app.stderr()[-2000:])


def _shadow_frame(s, top, src, mode, allow=None):
    """Puts an iframe at `src` into a new shadow root of `mode` and waits until its page
    reports."""
    since = s.server.mark()
    top.run("const host = document.createElement('div'); document.body.append(host);"
            " const root = host.attachShadow({mode: %s}); const f = document.createElement('iframe');"
            " f.src = %s; %s root.append(f); window.shadowHosts = (window.shadowHosts || []);"
            " window.shadowHosts.push(host); return true;"
            % (json.dumps(mode), json.dumps(src),
               "f.allow = %s;" % json.dumps(allow) if allow else ""))
    _wait_frame_at(s, src, since, "a frame in a %s shadow tree" % mode)


@scenario("attacks")
def frames_in_shadow_trees_load_in_their_frames(s):
    # Widgets put their frames into shadow trees, open and closed, and nest frames in them: each
    # loads in its own frame, and none of them goes to the browser.
    _, loaded = s.start_app()
    page = s.page()
    _shadow_frame(s, page, THIRD + "/closed-widget", "closed")
    _shadow_frame(s, page, THIRD + "/open-widget", "open")
    since = s.server.mark()
    inner = "https://%s/inner-widget" % hosts.OTHER
    s.page(THIRD, "frame").run(
        "const host = document.createElement('span'); document.body.append(host);"
        " const f = document.createElement('iframe'); f.src = %s;"
        " host.attachShadow({mode: 'closed'}).append(f); return true;" % json.dumps(inner))
    _wait_frame_at(s, inner, since, "a frame in a shadow tree of a frame")
    _stayed(s, page, loaded, [], "frames in shadow trees")


@scenario("attacks")
def a_frame_of_another_site_steers_the_window_without_a_click(s):
    # WebKit lets a frame of another origin move the top document without a click when the
    # address is of the top document's site: the window stays on its page, trusts nothing, and
    # starts no sign-in, whatever the frame asks for.
    app, loaded = s.start_app()
    page = s.page()
    _add_frame(s, page, THIRD + "/steer")
    frame = s.page(THIRD, "frame")
    for target in [APP + "/settings?from=frame",
                   APP + LOGIN_PATH + "?redirect=https://elsewhere.example/"]:
        frame.run("top.location = %s; return true;" % json.dumps(target))
        _wait_said(s, app, "a frame of another origin tried to move the window to " + target,
                   "a frame steering the window")
    _stayed(s, page, loaded, [], "a frame steering the window")
    check(s.server.requests_to(hosts.APP, "/settings") == [], "the frame's address was requested",
          s.server.requests_to(hosts.APP))
    check(s.server.requests_to(hosts.APP, LOGIN_PATH) == [] and s.server.sign_in_starts == [],
          "a sign-in started", s.server.sign_in_starts)
    # The page itself may still go there.
    since = go(s, page, APP + "/settings?from=page")
    loaded_at(s, APP + "/settings?from=page", since)


@scenario("attacks")
def a_frame_steering_a_page_that_a_service_worker_controls(s):
    # Under a service worker the window's requests are the worker's to fetch: a frame's steering
    # must still be held back in the page, before the worker could fetch it, and the page's own
    # navigations must still go through it. (The worker's scope is a folder of its own: the
    # website data, and with it the worker, outlives this scenario.)
    app, _ = s.start_app()
    page = s.page()
    scope = APP + "/controlled/"
    since = go(s, page, scope + "home")
    loaded = loaded_at(s, scope + "home", since)
    controlled = page.run(
        "await navigator.serviceWorker.register(%s, {scope: '/controlled/'});"
        " await navigator.serviceWorker.ready;"
        " if (!navigator.serviceWorker.controller) {"
        "   await new Promise((done) => navigator.serviceWorker.addEventListener("
        "     'controllerchange', done, {once: true})); }"
        " return !!navigator.serviceWorker.controller;" % json.dumps(SERVICE_WORKER_PATH))
    check(controlled, "the service worker does not control the page")
    _add_frame(s, page, THIRD + "/steer")
    target = scope + "settings?from=frame"
    s.page(THIRD, "frame").run("top.location = %s; return true;" % json.dumps(target))
    _wait_said(s, app, "a frame of another origin tried to move the window to " + target,
               "a frame steering a controlled page")
    settle()
    still_on(page, loaded["pageId"], scope + "home")
    check(s.server.requests_to(hosts.APP, "/controlled/settings") == [],
          "the frame's address was fetched", s.server.requests_to(hosts.APP))
    check(s.browser_urls() == [], "the browser was opened", s.browser_urls())
    since = go(s, page, scope + "settings?from=page")
    report = loaded_at(s, scope + "settings?from=page", since)
    check(s.page().run("return !!navigator.serviceWorker.controller;"),
          "the page's own navigation did not go through the worker", report)


@scenario("attacks")
def about_blank_after_a_click_brings_the_page_back(s):
    app, loaded = s.start_app()
    page = s.page()
    _add_frame(s, page, THIRD + "/blank", whole_window=True)
    frame = s.page(THIRD, "frame")
    since = s.server.mark()
    _click_in_window(s, frame, "top.location = 'about:blank';")
    _wait_said(s, app, "the window was given a page of no address (about:blank)",
               "about:blank from a frame")
    # The last page the window trusted comes back, so that a reload reloads the application.
    back = loaded_at(s, APP + "/?client=desktop", since)
    check(back["pageId"] != loaded["pageId"], "the page was not loaded again", back)
    since = s.server.mark()
    window = s.window()
    x11.xdotool("windowfocus", "--sync", window)
    x11.xdotool("key", "--window", window, "F5")
    loaded_at(s, APP + "/?client=desktop", since)
    check(s.browser_urls() == [], "the browser was opened", s.browser_urls())


@scenario("attacks")
def a_form_of_the_page_keeps_its_body_beside_frames(s):
    # A form of the page itself, in a closed shadow tree, on a page with a frame of another site:
    # it leaves as a POST with its body, and a 307 sends both on.
    _, loaded = s.start_app()
    page = s.page()
    _add_frame(s, page, THIRD + "/widget")
    submit = ("const host = document.createElement('div'); document.body.append(host);"
              " const root = host.attachShadow({mode: 'closed'});"
              " const form = document.createElement('form'); form.method = 'post';"
              " form.action = %s; const i = document.createElement('input'); i.name = 'note';"
              " i.value = '議事録 1'; form.append(i); root.append(form);"
              " e2e.afterReply(() => form.submit()); return true;")
    since = s.server.mark()
    page.run(submit % json.dumps(APP + "/save"))
    loaded_at(s, APP + "/save", since)
    s.server.override(hosts.APP, "/moved-on", "redirect", (307, "/saved"))
    since = s.server.mark()
    s.page().run(submit % json.dumps(APP + "/moved-on"))
    loaded_at(s, APP + "/saved", since)
    posts = [(r["method"], r["path"], r.get("body")) for r in s.server.requests_to(hosts.APP)
             if r["path"] in ("/save", "/moved-on", "/saved")]
    body = "note=%E8%AD%B0%E4%BA%8B%E9%8C%B2+1"
    check(posts == [("POST", "/save", body), ("POST", "/moved-on", body), ("POST", "/saved", body)],
          "the forms did not reach the server as posted", posts)
    check(s.browser_urls() == [], "the browser was opened", s.browser_urls())


@scenario("attacks")
def plain_http_beside_a_frame_is_never_requested(s):
    # A page of https with a frame: its own navigation to plain http goes to the browser before
    # any request; a frame's own navigation to plain http is refused by the engine (mixed
    # content) and goes nowhere.
    _, loaded = s.start_app()
    page = s.page()
    _add_frame(s, page, THIRD + "/widget")
    out = "http://%s/plain" % hosts.OTHER
    page.navigate(out)
    _sent_out(s, out, "plain http")
    s.page(THIRD, "frame").run("location.href = %s; return true;"
                               % json.dumps("http://%s/from-frame" % hosts.OTHER))
    _stayed(s, page, loaded, [out], "plain http")
    check([r for r in s.server.requests_to(hosts.OTHER) if r["scheme"] == "http"] == [],
          "plain http was requested", s.server.requests_to(hosts.OTHER))


@scenario("attacks")
def media_capture_follows_the_frames_the_engine_made(s):
    # Whether a frame of another origin may ask for the microphone is the engine's fact about its
    # document, wherever its element is and whatever its attribute says later. The engine keeps
    # an origin's grant or refusal while the application runs, so each case has a run of its own:
    # (what the page does, what the page's own request gets).
    mic_widget = "https://%s/mic-widget" % hosts.OTHER
    cases = [
        # Delegated to, in a closed shadow tree: nobody gets it while that frame is there.
        ("delegated", lambda page: _shadow_frame(s, page, mic_widget, "closed", allow="microphone"),
         "NotAllowedError"),
        # ... and once that frame has gone, the page gets it.
        ("delegated, then gone",
         lambda page: (_shadow_frame(s, page, mic_widget, "closed", allow="microphone"),
                       page.run("window.shadowHosts.pop().remove(); return true;")),
         "granted"),
        # A third party's frame that was not delegated to changes nothing.
        ("not delegated", lambda page: _shadow_frame(s, page, THIRD + "/widget", "closed"),
         "granted"),
        # An `allow` taken away after the frame's document was made leaves that document's right.
        ("attribute removed",
         lambda page: (_add_frame(s, page, APP_8443 + "/mic-frame", allow="microphone"),
                       page.run("document.querySelector('iframe[allow]')"
                                ".removeAttribute('allow'); return true;")),
         "NotAllowedError"),
    ]
    for what, arrange, expected in cases:
        app, _ = s.start_app()
        page = s.page()
        arrange(page)
        answer = page.run(MIC_REQUEST)
        check(answer == expected, what + ": the page's own request", answer)
        if what == "delegated":
            answer = s.page("https://" + hosts.OTHER, "frame").run(MIC_REQUEST)
            check(answer == "NotAllowedError", "the delegated frame got the microphone", answer)
        app.stop()


@scenario("attacks")
def a_frame_of_another_site_saves_no_file_of_the_application(s):
    # A frame of another site that sends itself to one of the application's attachments would
    # have the window save it; a frame of the application's own origin still may.
    app, _ = s.start_app()
    page = s.page()
    attachment = APP + "/files/for-a-frame.txt"
    s.server.override(hosts.APP, "/files/for-a-frame.txt", "attachment",
                      ("for-a-frame.txt", "議事録"), times=2)
    _add_frame(s, page, THIRD + "/widget")
    s.page(THIRD, "frame").navigate(attachment)
    _wait_said(s, app, "refused a download that a frame of another origin started: " + attachment,
               "a frame of another site saving a file")
    check("[pemvira] downloaded" not in app.stderr(), "a file was saved", app.stderr()[-2000:])
    _add_frame(s, page, APP + "/own-frame")
    s.page(APP, "frame").navigate(attachment)
    _wait_said(s, app, "[pemvira] downloaded", "a frame of the application saving its file")
