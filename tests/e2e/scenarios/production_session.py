"""The web application as it runs in production: signed in with an HttpOnly cookie and local
storage, a third party's hidden frame on every page, recording from the capture device. The user
stays signed in across a quit, a SIGTERM and a crash of the web content process; the microphone is
the page's whatever frames it holds, unless the page hands it to a frame of another origin."""

import json
import os
import shutil
import signal

from harness import hosts, x11
from harness.session import check
from harness.stand_in import SESSION_COOKIE, SESSION_PREFIX, SESSION_THIRD_PARTY

from . import scenario
from .common import APP, MIC_REQUEST, go, loaded_at
from .recording import _check_tones, _decoded, _record
from .recovery import _kill_web_process

APP_ID = "jp.pemvira.desktop"
OTHER = "https://" + hosts.OTHER
APP_8443 = "https://%s:8443" % hosts.APP
STORAGE_KEY = "pemvira.session"
NOT_KEPT = "[pemvira] the sign-in and the website data will not be kept"

# What the page knows of its session: the server's reading of its cookie, and local storage.
_SESSION = """
const answer = await fetch('/session/whoami', {credentials: 'same-origin'});
return {cookie: (await answer.json()).session, storage: localStorage.getItem(%s),
        visible: document.cookie.includes(%s)};
""" % (json.dumps(STORAGE_KEY), json.dumps(SESSION_COOKIE))


def _folders(s):
    return os.path.join(s.paths["data"], APP_ID), os.path.join(s.paths["cache"], APP_ID)


def _forget_everything(s):
    """No application runs: its website data goes, so the scenario starts signed out."""
    for path in _folders(s):
        if os.path.isdir(path):
            shutil.rmtree(path)
        elif os.path.lexists(path):
            os.remove(path)


def _open(s, target, frames=(SESSION_THIRD_PARTY,)):
    """Navigates the window to the session page `target` and waits for it and for its frames."""
    since = go(s, s.page(), APP + target)
    loaded_at(s, APP + target, since)
    for src in frames:
        check(s.server.wait_report("loaded", lambda r, u=src: r["href"] == u
                                   and r["frame"] == "frame", since) is not None,
              "the frame %s of %s did not load" % (src, target))


def _sign_in(s, token):
    _open(s, SESSION_PREFIX + "sign-in?token=" + token)
    s.page().run("localStorage.setItem(%s, %s); return true;"
                 % (json.dumps(STORAGE_KEY), json.dumps(token)))
    _signed_in_as(s, token)


def _signed_in_as(s, token):
    seen = s.page().run(_SESSION)
    check(seen == {"cookie": token, "storage": token, "visible": False},
          "the page is not signed in as %s" % token, seen)


def _restart(s, why):
    """Starts the application again in the same home folder and opens a session page."""
    app, _ = s.start_app()
    _open(s, SESSION_PREFIX + "app?after=" + why)
    return app


@scenario("production_session", timeout=240)
def the_sign_in_outlives_a_quit_a_sigterm_and_a_web_process_crash(s):
    _forget_everything(s)
    app, _ = s.start_app()
    _sign_in(s, "first")
    data, cache = _folders(s)
    for folder in (data, cache):
        check(os.path.isdir(folder) and os.stat(folder).st_mode & 0o777 == 0o700,
              "no private folder %s" % folder, oct(os.stat(folder).st_mode)
              if os.path.exists(folder) else "missing")
    check(os.path.isfile(os.path.join(data, "cookies.sqlite")), "no cookie store in " + data,
          os.listdir(data))
    # The engine's default session, named after the executable, is not used at all.
    for base in (s.paths["data"], s.paths["cache"]):
        check(not os.path.exists(os.path.join(base, "pemvira-desktop")),
              "website data went to the engine's default folder in " + base)

    # An ordinary quit: the user closes the window.
    with x11.Display() as display:
        display.request_close(s.window())
    check(app.wait(20) == 0, "closing the window did not end the program with status 0",
          app.stderr()[-2000:])
    app = _restart(s, "quit")
    _signed_in_as(s, "first")

    # Signed in anew, then ended by SIGTERM (a logout of the desktop session).
    _sign_in(s, "second")
    os.kill(app.pid, signal.SIGTERM)
    check(app.wait(20) == 0, "SIGTERM did not end the program with status 0",
          app.stderr()[-2000:])
    app = _restart(s, "sigterm")
    _signed_in_as(s, "second")

    # The web content process crashes: the reloaded page is still signed in.
    since = s.server.mark()
    _kill_web_process(s, app)
    check(s.server.wait_report("loaded", lambda r: r["origin"] == APP and r["frame"] == "top",
                               since, 30) is not None, "the page did not come back after a crash",
          app.stderr()[-2000:])
    _signed_in_as(s, "second")
    check(NOT_KEPT not in app.stderr(), "the session was not kept", app.stderr()[-2000:])


@scenario("production_session", timeout=120)
def a_data_folder_that_cannot_be_made_keeps_the_session_in_memory(s):
    _forget_everything(s)
    data, _ = _folders(s)
    with open(data, "w") as f:  # a file where the folder should be (root ignores modes)
        f.write("in the way")
    try:
        app, _ = s.start_app()
        lines = [l for l in app.stderr().splitlines() if l.startswith("[pemvira] ")]
        check(len(lines) == 1 and lines[0].startswith(NOT_KEPT) and data in lines[0],
              "not one line saying that the session will not be kept, and why", lines)
        _sign_in(s, "ephemeral")  # the page works as ever while the program runs
        app.stop()
        _restart(s, "ephemeral")
        seen = s.page().run(_SESSION)
        check(seen["cookie"] is None and seen["storage"] is None,
              "a session held in memory was kept", seen)
    finally:
        _forget_everything(s)


@scenario("production_session", timeout=240)
def recording_on_a_page_with_a_third_party_frame(s):
    s.start_app()
    _open(s, SESSION_PREFIX + "app")
    result = _record(s, "{}", ["framed"])
    _, rate, channels = _decoded(s, "framed")
    _check_tones("framed", rate, channels)
    check(result["heard"], "the device's tones did not reach the page")
    # The third party's frame, to which the page delegated nothing, is refused by the engine
    # itself: the shell, which would grant this page's requests, is never asked.
    answer = s.page(OTHER, "frame").run(MIC_REQUEST)
    check(answer == "NotAllowedError", "the third party's frame got the microphone", answer)
    check(s.page().run(MIC_REQUEST) == "granted", "the page lost the microphone")


@scenario("production_session", timeout=120)
def a_page_that_delegates_capture_to_another_origin_is_refused(s):
    s.start_app()
    delegated = APP_8443 + "/delegated"
    # The page hands the microphone to a frame of another origin: neither gets it.
    _open(s, SESSION_PREFIX + "app?delegate=microphone", (SESSION_THIRD_PARTY, delegated))
    check(s.page().run(MIC_REQUEST) == "NotAllowedError",
          "the page kept the microphone although it delegated it to another origin")
    check(s.page(APP_8443, "frame").run(MIC_REQUEST) == "NotAllowedError",
          "the frame of another origin got the microphone")

    # The same, from inside a frame of the page's own origin, and for the camera.
    _open(s, SESSION_PREFIX + "app?nested")
    since = s.server.mark()
    s.page().run("const f = document.createElement('iframe'); f.src = %s;"
                 " document.body.append(f); return true;"
                 % json.dumps(SESSION_PREFIX + "app?delegate=camera%20*"))
    check(s.server.wait_report("loaded", lambda r: r["href"] == delegated
                               and r["frame"] == "frame", since) is not None,
          "the nested delegated frame did not load")
    check(s.page().run(MIC_REQUEST) == "NotAllowedError",
          "the page kept the microphone beside a nested delegation")

    # Delegated to nobody, the page keeps it.
    _open(s, SESSION_PREFIX + "app?delegate=microphone%20%27none%27",
          (SESSION_THIRD_PARTY, delegated))
    check(s.page().run(MIC_REQUEST) == "granted", "the page lost the microphone to 'none'")
