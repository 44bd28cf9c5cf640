"""Awake while recording: while a capture is live the application keeps the system from
suspending, through the session manager's inhibit interface (a stand-in on the private session
bus), and lets go when the capture stops, when the application quits and when its web process
dies. Only suspending is held off: the screen may still lock."""

from harness.session import check

from . import scenario
from .common import APP, loaded_at
from .recovery import _kill_web_process

REASON = "PEMVIRA で会議を録音しています"
SUSPEND = 4  # the session manager's "suspend" flag (GTK_APPLICATION_INHIBIT_SUSPEND)


def _holds(s, log):
    """The holds the session manager keeps now: {cookie: the Inhibit event}."""
    holds = {}
    for event in s.session_manager_events(log):
        if event["event"] == "inhibit":
            holds[event["cookie"]] = event
        elif event["event"] in ("uninhibit", "holder_gone"):
            holds.pop(event["cookie"], None)
    return holds


def _wait_holds(s, log, count, what, timeout=20):
    found = s.wait_until(lambda: len(_holds(s, log)) == count, timeout)
    check(found or len(_holds(s, log)) == count, what, s.session_manager_events(log))
    return _holds(s, log)


def _start(s):
    answer = s.page().call("start_meeting_capture")
    check(answer.get("ok"), "the capture did not start", answer)


def _one_hold_for_recording(s, log):
    holds = _wait_holds(s, log, 1, "no hold while the capture is live")
    hold = next(iter(holds.values()))
    check(hold["reason"] == REASON, "the hold gives another reason", hold)
    # Suspending only: the screen may still lock (no idle flag, 8), and logging out stays free.
    check(hold["flags"] == SUSPEND, "the hold inhibits more than suspending", hold)
    return hold


@scenario("awake")
def the_system_stays_awake_exactly_while_a_capture_is_live(s):
    log = s.start_session_manager()
    s.start_app()
    page = s.page()
    check(page.call("meeting_capture_supported").get("ok"), "the bridge does not answer")
    check(not s.session_manager_events(log), "a hold before any capture",
          s.session_manager_events(log))

    _start(s)
    hold = _one_hold_for_recording(s, log)
    # A second start answers the live capture and takes no second hold.
    _start(s)
    check(page.call("meeting_capture_supported").get("ok"), "the bridge does not answer")
    inhibits = [e for e in s.session_manager_events(log) if e["event"] == "inhibit"]
    check(len(inhibits) == 1, "a second hold for the same capture", inhibits)

    check(page.call("stop_meeting_capture").get("ok"), "stop failed")
    _wait_holds(s, log, 0, "the hold outlived the capture")
    ended = [e for e in s.session_manager_events(log) if e["event"] == "uninhibit"]
    check([e["cookie"] for e in ended] == [hold["cookie"]], "the hold was not handed back",
          s.session_manager_events(log))


@scenario("awake")
def the_hold_ends_when_the_application_quits(s):
    log = s.start_session_manager()
    app, _ = s.start_app()
    _start(s)
    _one_hold_for_recording(s, log)
    app.stop()  # SIGTERM: the application quits as from its menu
    _wait_holds(s, log, 0, "the hold outlived the application")
    check(app.process.returncode == 0, "the application did not quit cleanly",
          app.process.returncode, app.stderr()[-2000:])


@scenario("awake")
def the_hold_ends_with_the_web_process_and_returns_with_the_next_start(s):
    log = s.start_session_manager()
    app, first = s.start_app()
    _start(s)
    _one_hold_for_recording(s, log)
    since = s.server.mark()
    _kill_web_process(s, app)
    _wait_holds(s, log, 0, "the hold outlived the page that recorded")
    # The page comes back by itself; its next start (the live capture answers) holds again.
    again = loaded_at(s, APP + "/?client=desktop", since, timeout=30)
    check(again["pageId"] != first["pageId"], "the page did not load again")
    _start(s)
    _one_hold_for_recording(s, log)
    check(app.running(), "the application ended")
