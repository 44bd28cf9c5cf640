"""Who may call the commands: only the production origin's top document in the main window, and
only the three meeting-capture commands."""

import json

from harness import hosts
from harness.session import check

from . import scenario
from .common import APP, DEVICE_UID, go, loaded_at, settle

# The GTK bridge's page-side protocol: a call is a DOM event on the top document, answered by one.
_FORGED_CALL = """
const answer = new Promise((resolve) => {
  document.addEventListener('pemvira-desktop-answer', (e) => resolve(JSON.parse(e.detail)));
  setTimeout(() => resolve(null), 5000);
});
document.dispatchEvent(new CustomEvent('pemvira-desktop-call', {detail: JSON.stringify(%s)}));
return await answer;
"""

CAPTURE_COMMANDS = ["meeting_capture_supported", "start_meeting_capture", "stop_meeting_capture"]


def _refused(answer, what):
    check(not answer.get("ok") and answer.get("kind") in ("Error", "missing"),
          what + " was not refused by the shell", answer)


def _no_device(s):
    check(DEVICE_UID not in s.pulse.sources(), "a capture device was built", s.pulse.sources())


@scenario("permissions")
def capture_refused_on_a_sign_in_page(s):
    s.start_app()
    cognito = "https://" + hosts.COGNITO_DOMAIN
    since = go(s, s.page(), cognito + "/login")
    loaded = loaded_at(s, cognito + "/login", since)
    check(loaded["value"]["bridge"] == "object", "the sign-in page has no bridge to refuse",
          loaded)
    page = s.page(cognito)
    for command in CAPTURE_COMMANDS:
        answer = page.call(command)
        check(answer.get("kind") == "Error", command + " was not refused", answer)
    # The page speaks the bridge's own protocol and claims to be the production page: what
    # counts is the document the engine knows, not what the page says.
    forged = page.run(_FORGED_CALL % json.dumps({
        "id": 7, "command": "start_meeting_capture", "args": {},
        "document": APP + "/", "url": APP + "/", "origin": APP}))
    check(forged is not None and forged.get("kind") == "reject_error",
          "a call claiming the production page was not refused", forged)
    _no_device(s)


@scenario("permissions")
def capture_refused_in_cross_origin_frames(s):
    s.start_app()
    top = s.page()
    frames = ["https://%s:8443" % hosts.APP, "https://" + hosts.OTHER,
              "https://" + hosts.COGNITO_DOMAIN]
    since = s.server.mark()
    top.run("for (const origin of %s) {"
            "  const f = document.createElement('iframe');"
            "  f.src = origin + '/frame'; f.width = 300; f.height = 120;"
            "  document.body.append(f);"
            "}" % json.dumps(frames))
    for origin in frames:
        report = s.server.wait_report(
            "loaded", lambda r, o=origin: r["origin"] == o and r["frame"] == "frame", since)
        check(report is not None, "the frame of %s did not load" % origin)
        frame = s.page(origin, "frame")
        for command in CAPTURE_COMMANDS:
            _refused(frame.call(command), "%s from a frame of %s" % (command, origin))
        # Nor can the frame reach the top document's bridge.
        reach = frame.run(
            "const out = {};"
            "try { top.pemviraDesktop.invoke('start_meeting_capture', {}); out.top = 'reached'; }"
            "catch (e) { out.top = e.name; }"
            "try { parent.document.dispatchEvent(new CustomEvent('x')); out.doc = 'reached'; }"
            "catch (e) { out.doc = e.name; }"
            "out.handlers = typeof (window.webkit && window.webkit.messageHandlers);"
            "return out;")
        check(reach == {"top": "SecurityError", "doc": "SecurityError", "handlers": "undefined"},
              "a frame of %s reaches the bridge" % origin, reach)
    _no_device(s)
    # The production page around the frames keeps its access.
    answer = top.call("meeting_capture_supported")
    check(answer.get("ok") and answer.get("value") is True, "the top page lost its access",
          answer)


@scenario("permissions")
def shell_commands_refused_for_the_web_application(s):
    _, loaded = s.start_app()
    page = s.page()
    calls = [
        ("app|version", {}),
        ("app|name", {}),
        ("window|inner_size", {}),
        ("event|listen", {"event": "x", "handler": 1}),
        ("url_scheme|get_current", {}),
        ("opener|open_url", {"url": "https://%s/opened-by-command" % hosts.OTHER}),
        ("opener|reveal_item_in_dir", {"path": "/etc/hosts"}),
        ("no_such_command", {}),
        ("Start_meeting_capture", {}),
        ("start_meeting_capture ", {}),
    ]
    for command, args in calls:
        answer = page.call(command, args)
        check(answer.get("kind") == "Error", command + " was not refused", answer)
    settle()
    check(s.browser_entries() == [], "the opener command opened something", s.browser_entries())
    _no_device(s)
    check(s.server.requests_to(hosts.OTHER) == [], "a page of another site loaded")
    check(loaded["href"] == APP + "/?client=desktop", "unexpected first page", loaded)


def _refused_for_build(s, binary, origin):
    """A build whose base URL names another origin of the production host: its own pages load
    and have the bridge, but the commands stay with the production origin."""
    since = s.server.mark()
    s.launch(binary=binary)
    loaded = s.server.wait_report(
        "loaded", lambda r: r["origin"] == origin and r["frame"] == "top", since, 40)
    check(loaded is not None and loaded["href"] == origin + "/?client=desktop",
          "the first page of %s did not load" % origin, loaded)
    check(loaded["value"]["bridge"] == "object", "the page has no bridge to refuse", loaded)
    page = s.page(origin)
    for command in CAPTURE_COMMANDS:
        answer = page.call(command)
        check(answer.get("kind") == "Error", "%s was not refused for %s" % (command, origin),
              answer)
    _no_device(s)


@scenario("permissions", needs="http")
def capture_refused_over_http_on_the_production_host(s):
    _refused_for_build(s, "http", "http://" + hosts.APP)


@scenario("permissions", needs="port")
def capture_refused_on_another_port_of_the_production_host(s):
    _refused_for_build(s, "port", "https://%s:8443" % hosts.APP)
