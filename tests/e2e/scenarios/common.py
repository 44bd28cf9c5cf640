"""Helpers shared by the scenarios."""

import time

from harness import hosts
from harness.session import SETTLE, check

APP = hosts.APP_ORIGIN
DEVICE_NAME = "PEMVIRA 会議録音"
DEVICE_UID = "jp.pemvira.desktop.meeting-capture"
SPEAKER_TONE = 440  # played to the speakers (both channels)
MIC_TONE = 1000  # played into the microphone
# A page script that asks for the microphone and answers "granted" or the error's name.
MIC_REQUEST = """
try {
  const stream = await navigator.mediaDevices.getUserMedia({audio: true});
  stream.getTracks().forEach((t) => t.stop());
  return "granted";
} catch (e) {
  return e.name;
}
"""


def settle():
    """Lets a launch or a request that should not happen have its chance to show up."""
    time.sleep(SETTLE)


def loaded_at(session, href, since, timeout=60):
    """The 'loaded' report of the top page at exactly `href`, after report mark `since`."""
    report = session.server.wait_report(
        "loaded", lambda r: r["href"] == href and r["frame"] == "top", since, timeout)
    check(report is not None, "no page loaded at " + href,
          "loads seen: %s" % [r["href"] for r in session.server.reports[since:]
                              if r["name"] == "loaded"])
    return report


def still_on(page, page_id, href):
    """The page that answered before is still the window's document, at the same address."""
    now = page.run("return {id: e2e.pageId, href: location.href};")
    check(now == {"id": page_id, "href": href}, "the page did not stay in the window",
          "before: %s %s" % (page_id, href), "now: %s" % now)


def go(session, page, url):
    """Navigates the page to url and returns the report mark from before the navigation."""
    since = session.server.mark()
    page.navigate(url)
    return since


def with_tones(s, seconds, run, mic_pauses=False):
    """Starts a capture in the application's page, plays SPEAKER_TONE to the speakers and
    MIC_TONE into the microphone for up to `seconds`, and returns run(page). With `mic_pauses`
    the microphone's tone is silent every third second."""
    page = s.page()
    answer = page.call("start_meeting_capture")
    check(answer.get("ok") and answer["value"]["device_name"] == DEVICE_NAME,
          "the capture did not start", answer)
    players = [s.pulse.play("speakers", SPEAKER_TONE, seconds, 2, s.scenario_dir),
               s.pulse.play("micfeed", MIC_TONE, seconds, 1, s.scenario_dir, mic_pauses)]
    try:
        return run(page)
    finally:
        for p in players:
            p.kill()
            p.wait()
