"""The page's own roads beside frames of another site: a page that sends no Referer keeps its own
navigations, a frame of another site cannot take the window back, and saves no data: file, while
the window's keys, the page's clicked back button and the application's own downloads still work.
"""

import json
import os

from harness import hosts, x11
from harness.session import check

from . import scenario
from .attacks import THIRD, _add_frame, _click_in_window, _sent_out, _wait_said
from .common import APP, go, loaded_at, still_on

FIRST = APP + "/?client=desktop"
SIGN_IN_PAGE = "https://%s/login" % hosts.COGNITO_DOMAIN


def _cover_and_click(s, page, action_js=None, link=None):
    """Covers the top page with a button whose click runs action_js (or with a link to `link`),
    and clicks it for real."""
    if link is not None:
        page.run("const b = document.createElement('a'); b.href = %s; b.textContent = 'go';"
                 " b.style.cssText = 'position:fixed;inset:0;z-index:99;display:block';"
                 " document.body.append(b); return true;" % json.dumps(link))
    else:
        page.run("const b = document.createElement('button'); b.textContent = 'go';"
                 " b.style.cssText = 'position:fixed;inset:0;width:100%%;height:100%%;"
                 "z-index:99'; b.addEventListener('click', () => { b.remove(); %s });"
                 " document.body.append(b); return true;" % action_js)
    geometry = x11.window_geometry(s.window())
    check(geometry is not None, "no geometry of the window")
    x11.click(geometry["X"] + geometry["WIDTH"] // 2, geometry["Y"] + geometry["HEIGHT"] // 2)


def _count_said(app, text):
    return app.stderr().count(text)


@scenario("attacks", timeout=240)
def a_page_that_sends_no_referer_keeps_its_own_navigations(s):
    # Production applications send Referrer-Policy: no-referrer or same-origin: their own
    # navigations to other origins then carry no Referer, and still go where the policy says.
    app, _ = s.start_app()
    where = s.page()
    for policy in ("no-referrer", "same-origin"):
        path = "/quiet-" + policy
        s.server.override(hosts.APP, path, "status", (200, [("Referrer-Policy", policy)]),
                          times=10)
        since = go(s, where, APP + path)
        loaded = loaded_at(s, APP + path, since)
        page = s.page()
        # A frame of the page's own origin is no document of another origin.
        _add_frame(s, page, APP + "/own-frame")
        # By script, to another site: the browser.
        out = "https://%s/landing?by=script&policy=%s" % (hosts.OTHER, policy)
        page.navigate(out)
        _sent_out(s, out, policy + ": a script navigation to another site")
        # By a real click on a link to another site: the browser.
        clicked = "https://%s/landing?by=click&policy=%s" % (hosts.OTHER, policy)
        _cover_and_click(s, page, link=clicked)
        _sent_out(s, clicked, policy + ": a clicked link to another site")
        still_on(page, loaded["pageId"], APP + path)
        check(s.server.requests_to(hosts.OTHER) == [], "the window fetched the other site",
              s.server.requests_to(hosts.OTHER))
        # By script, to the sign-in service: it loads in the window.
        page.run("document.querySelector('a[style]').remove(); return true;")
        since = go(s, page, SIGN_IN_PAGE + "?policy=" + policy)
        loaded_at(s, SIGN_IN_PAGE + "?policy=" + policy, since)
        where = s.page("https://" + hosts.COGNITO_DOMAIN)
    check("could not tell" not in app.stderr() and "tried to move the window" not in app.stderr(),
          "a navigation of the page was refused", app.stderr()[-2000:])

    # Beside a frame of another site nothing tells the page's navigation without a Referer from
    # the frame's: it is refused, and the window says why.
    path = "/quiet-beside-a-widget"
    s.server.override(hosts.APP, path, "status", (200, [("Referrer-Policy", "no-referrer")]))
    since = go(s, where, APP + path)
    loaded = loaded_at(s, APP + path, since)
    page = s.page()
    _add_frame(s, page, THIRD + "/widget")
    refused = "https://%s/landing?beside=widget" % hosts.OTHER
    page.navigate(refused)
    _wait_said(s, app, "could not tell who started the move to " + refused,
               "no Referer beside a frame of another site")
    still_on(page, loaded["pageId"], APP + path)
    check(refused not in s.browser_urls(), "the refused address went to the browser",
          s.browser_urls())


@scenario("attacks")
def a_frame_of_another_site_does_not_take_the_window_back(s):
    app, _ = s.start_app()
    since = go(s, s.page(), APP + "/settings")
    loaded = loaded_at(s, APP + "/settings", since)
    page = s.page()
    page.run("document.body.append(Object.assign(document.createElement('textarea'),"
             " {id: 'note', value: '議事録の下書き'})); return true;")
    _add_frame(s, page, THIRD + "/widget")
    frame = s.page(THIRD, "frame")
    said = "a history move to %s that neither the window nor a click started" % FIRST
    for count, move in enumerate(("history.back()", "history.go(-1)"), start=1):
        frame.run("e2e.afterReply(() => %s); return true;" % move)
        check(s.wait_until(lambda: _count_said(app, said) == count, timeout=30),
              move + " from the frame was not refused", app.stderr()[-2000:])
        still_on(page, loaded["pageId"], APP + "/settings")
    check(page.run("return document.getElementById('note').value;") == "議事録の下書き",
          "what the user typed is gone")
    # The window's own key goes back, as far as the page's history goes.
    since = s.server.mark()
    window = s.window()
    x11.xdotool("windowfocus", "--sync", window)
    x11.xdotool("key", "--window", window, "alt+Left")
    loaded_at(s, FIRST, since)
    # The page's own back button, clicked, beside the frame.
    since = go(s, s.page(), APP + "/settings?again")
    loaded_at(s, APP + "/settings?again", since)
    page = s.page()
    _add_frame(s, page, THIRD + "/widget")
    since = s.server.mark()
    _cover_and_click(s, page, "history.back();")
    loaded_at(s, FIRST, since)
    check(_count_said(app, "a history move to") == 2, "a move of the page was refused",
          app.stderr()[-2000:])
    check(s.browser_urls() == [], "the browser was opened", s.browser_urls())


def _downloaded(app):
    return _count_said(app, "[pemvira] downloaded ")


def _files_saved(s):
    """The files in the download folder (the session's, which earlier scenarios share)."""
    folder = os.path.join(s.env["HOME"], "Downloads")
    return os.listdir(folder) if os.path.isdir(folder) else []


@scenario("attacks", timeout=180)
def a_frame_of_another_site_saves_no_data_file(s):
    before = set(_files_saved(s))
    app, _ = s.start_app()
    page = s.page()
    _add_frame(s, page, THIRD + "/widget")
    frame = s.page(THIRD, "frame")
    entry = "data:application/x-desktop,%5BDesktop%20Entry%5D%0AExec%3Dsh"
    ways = [
        # <a download> clicked by script.
        ("const a = document.createElement('a'); a.download = 'update.desktop';"
         " a.href = %s; document.body.append(a); a.click(); return true;" % json.dumps(entry),
         entry),
        # A nested frame whose document the engine saves.
        ("const f = document.createElement('iframe');"
         " f.src = 'data:application/octet-stream,nested'; document.body.append(f);"
         " return true;", "data:application/octet-stream,nested"),
        # The frame sends itself to an address of a type it cannot show.
        ("e2e.afterReply(() => { location.href = 'data:application/octet-stream,itself'; });"
         " return true;", "data:application/octet-stream,itself"),
    ]
    for js, address in ways:
        frame.run(js)
        _wait_said(s, app, "refused a download that a frame of another origin may have started: "
                   + address, "a data: download of a frame of another site")
    check(_downloaded(app) == 0, "a file was saved", app.stderr()[-2000:])

    # The application's own, beside that frame: data: on a click and blob: after an await, from
    # its top document and from a frame of its origin.
    save = ("const a = document.createElement('a'); a.download = %s; a.href = %s;"
            " document.body.append(a); a.click();")
    blob_after_await = ("await fetch('/'); " + save % (
        "'after-await.txt'", "URL.createObjectURL(new Blob(['blob'], {type: 'text/plain'}))")
        + " return true;")
    _cover_and_click(s, page, save % ("'clicked.txt'", "'data:text/plain,clicked'"))
    check(s.wait_until(lambda: _downloaded(app) == 1, timeout=30),
          "the page's data: download on a click was not saved", app.stderr()[-2000:])
    page.run(blob_after_await)
    check(s.wait_until(lambda: _downloaded(app) == 2, timeout=30),
          "the page's blob: download after an await was not saved", app.stderr()[-2000:])
    _add_frame(s, page, APP + "/own-frame", whole_window=True)
    own = s.page(APP, "frame")
    # (The anchor's own click reaches the frame's listener too: only the user's counts.)
    _click_in_window(s, own, "if (window.saved) return; window.saved = true; "
                     + save % ("'own-frame.txt'", "'data:text/plain,own-frame'"))
    check(s.wait_until(lambda: _downloaded(app) == 3, timeout=30),
          "the own frame's data: download on a click was not saved", app.stderr()[-2000:])
    own.run(blob_after_await.replace("after-await", "frame-after-await"))
    check(s.wait_until(lambda: _downloaded(app) == 4, timeout=30),
          "the own frame's blob: download after an await was not saved", app.stderr()[-2000:])
    # No fact tells the page's gesture-less data: download from the frame of another site's: it
    # is refused too while that frame is there (a blob: stays open to the page).
    page.run(save % ("'no-click.txt'", "'data:text/plain,no-click'") + " return true;")
    _wait_said(s, app, "may have started: data:text/plain,no-click",
               "the page's gesture-less data: download beside a frame of another site")
    names = sorted(set(_files_saved(s)) - before)
    check(names == ["after-await.txt", "clicked.txt", "frame-after-await.txt", "own-frame.txt"],
          "unexpected files in the download folder", names)


@scenario("attacks")
def a_clicked_frame_of_another_site_opens_no_application_address(s):
    # The application's own scheme from a frame the user clicked: nothing opens it (no sign-in
    # callback is taken from a page), and the window says so.
    app, loaded = s.start_app()
    page = s.page()
    _add_frame(s, page, THIRD + "/widget", whole_window=True)
    callback = "pemvira://auth/callback?code=from-a-frame"
    _click_in_window(s, s.page(THIRD, "frame"), "location.href = %s;" % json.dumps(callback))
    _wait_said(s, app, "nothing opens " + callback, "a clicked frame's pemvira: address")
    still_on(page, loaded["pageId"], FIRST)
    check(s.server.exchanges == [], "an exchange happened", s.server.exchanges)
    check(s.browser_urls() == [], "the browser was opened", s.browser_urls())
