"""The capture device as the page sees it: listed under its name, opened by its ID, carrying the
microphone on the first channel and the speakers' audio on the second."""

from harness.session import check

from . import scenario
from .common import DEVICE_NAME, MIC_TONE, SPEAKER_TONE, with_tones

SECONDS = 2

_RECORD = """
const warm = await navigator.mediaDevices.getUserMedia({audio: true});
warm.getTracks().forEach((t) => t.stop());
const devices = await e2e.devices();
const device = devices.find((d) => d.label === %(name)r);
if (!device) return {devices};
const stream = await navigator.mediaDevices.getUserMedia({audio: {
  deviceId: {exact: device.deviceId},
  echoCancellation: false, noiseSuppression: false, autoGainControl: false}});
const track = stream.getAudioTracks()[0];
// The players and the device's loopbacks start at their own pace on a busy machine: the
// measurement begins once the microphone's tone is on the first channel and the speakers' on the
// second.
const levels = await e2e.recordLevels(stream, %(seconds)d, [%(speaker)d, %(mic)d],
                                      (ch) => ch[0][%(mic)d] > -20 && ch[1][%(speaker)d] > -20);
stream.getTracks().forEach((t) => t.stop());
const result = {devices, track_label: track.label, levels};
await e2e.report('levels', result);
return result;
"""


@scenario("device", timeout=150)
def page_records_speakers_and_microphone_from_the_device(s):
    s.start_app()
    result = with_tones(s, 90, lambda page: page.run(_RECORD % {
        "name": DEVICE_NAME, "seconds": SECONDS, "speaker": SPEAKER_TONE, "mic": MIC_TONE},
        timeout=60))
    check("levels" in result, "no input device is labelled %r" % DEVICE_NAME,
          [d["label"] for d in result["devices"]])
    mic, speakers = (c["levels"] for c in result["levels"]["channels"])
    spk, tone = str(SPEAKER_TONE), str(MIC_TONE)
    summary = "levels (dBFS): ch1 %s, ch2 %s" % (mic, speakers)
    # Each tone is strong on its own channel and at least 20 dB weaker on the other.
    check(mic[tone] > -20 and speakers[spk] > -20, "a tone is missing: " + summary)
    check(mic[spk] < mic[tone] - 20 and speakers[tone] < speakers[spk] - 20,
          "the channels are mixed: " + summary)
    check(s.page().call("stop_meeting_capture").get("ok"), "stop failed")
