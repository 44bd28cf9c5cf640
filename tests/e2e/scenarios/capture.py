"""The meeting-capture commands as the web application calls them, against a real sound server."""

import json
import os
import signal

from harness import x11
from harness.session import check

from . import scenario
from .common import APP, DEVICE_NAME, DEVICE_UID, go, loaded_at

# What a Linux user reads when the sound server is not there.
NO_SOUND_SERVER = ("サウンドサーバー（PulseAudio または PipeWire）が動いていないか、接続を拒否しました。"
                   "サウンドサーバーが動いていることを確かめてから、もう一度お試しください。")


def _info(generation):
    return json.dumps({"device_name": DEVICE_NAME, "generation": generation},
                      ensure_ascii=False, separators=(",", ":"))


def _resolved(answer, text, what):
    check(answer.get("ok") and answer.get("text") == text, what + ": expected " + text, answer)


def _device(s):
    return s.pulse.sources().get(DEVICE_UID)


@scenario("capture")
def capture_start_reuse_stop(s):
    app, _ = s.start_app()
    page = s.page()
    _resolved(page.call("meeting_capture_supported"), "true", "supported")
    check(_device(s) is None, "the device exists before any start")

    _resolved(page.call("start_meeting_capture"), _info(1), "first start")
    check(_device(s) == DEVICE_NAME, "the sound server has no device named " + DEVICE_NAME,
          s.pulse.sources())
    _resolved(page.call("start_meeting_capture", {"ignored": True}), _info(1), "second start")
    _resolved(page.call("stop_meeting_capture"), "null", "stop")
    check(_device(s) is None, "the device is still there after stop", s.pulse.sources())
    _resolved(page.call("stop_meeting_capture"), "null", "stop without a capture")

    # Another page of the origin: the counter goes on.
    since = go(s, page, APP + "/settings?from=capture")
    loaded_at(s, APP + "/settings?from=capture", since)
    page = s.page()
    _resolved(page.call("start_meeting_capture"), _info(2), "start after stop")
    _resolved(page.call("meeting_capture_supported"), "true", "supported with a capture")
    _resolved(page.call("stop_meeting_capture"), "null", "second stop")
    check(_device(s) is None, "the device is still there after the second stop")
    check("[pemvira] " in app.stderr(), "no capture log line on standard error")


@scenario("capture")
def capture_fails_in_japanese_while_the_sound_server_is_down(s):
    app, _ = s.start_app()
    page = s.page()
    s.pulse.stop()
    answer = page.call("start_meeting_capture")
    check(not answer.get("ok") and answer.get("kind") == "value"
          and answer.get("value") == NO_SOUND_SERVER,
          "the start did not fail with the Linux message", answer)
    check(NO_SOUND_SERVER not in app.stderr(), "the user's message went to the log")
    check("[pemvira] " in app.stderr(), "the failure was not logged")
    _resolved(page.call("stop_meeting_capture"), "null", "stop after a failed start")

    # The sound server is back: the next start works, and is the first capture built.
    s.pulse.start()
    _resolved(page.call("start_meeting_capture"), _info(1), "start with the server back")
    check(_device(s) == DEVICE_NAME, "no device after the server came back")
    _resolved(page.call("stop_meeting_capture"), "null", "stop")


def _ours(s):
    """Modules and sources of the program left on the sound server."""
    modules = [line for line in s.pulse.pactl("list", "short", "modules").splitlines()
               if DEVICE_UID in line]
    return modules + [name for name in s.pulse.sources() if name.startswith(DEVICE_UID)]


@scenario("capture")
def a_live_capture_is_released_when_the_window_closes_or_on_sigterm(s):
    # The device's modules belong to the sound server: left alone they would keep the microphone
    # open after the program has gone.
    for how in ("window closed", "SIGTERM"):
        app, _ = s.start_app()
        answer = s.page().call("start_meeting_capture")
        check(answer.get("ok"), how + ": the capture did not start", answer)
        check(_device(s) == DEVICE_NAME, how + ": no device", s.pulse.sources())
        if how == "SIGTERM":
            os.kill(app.pid, signal.SIGTERM)
        else:
            with x11.Display() as display:
                display.request_close(s.window())
        rc = app.wait(20)
        check(rc == 0, how + ": the process did not end with status 0", rc,
              app.stderr()[-2000:])
        check(_ours(s) == [], how + ": the program left its device on the sound server",
              _ours(s))
