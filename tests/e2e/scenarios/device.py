"""The capture device as the page sees it: listed under its name, opened by its ID, carrying the
microphone on the first channel and the speakers' audio on the second."""

from harness.session import Failure, check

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


# The microphone following the desktop while a page records: the page opens the device once and
# keeps its track; the desktop then plugs microphones in, switches the default and unplugs them.
HEADSET_TONE = 1500  # played into the microphone plugged in during the meeting

# Opens the device as above and keeps the stream in the page for the measurements that follow.
_OPEN = """
const warm = await navigator.mediaDevices.getUserMedia({audio: true});
warm.getTracks().forEach((t) => t.stop());
const device = (await e2e.devices()).find((d) => d.label === %(name)r);
if (!device) return {devices: await e2e.devices()};
const stream = await navigator.mediaDevices.getUserMedia({audio: {
  deviceId: {exact: device.deviceId},
  echoCancellation: false, noiseSuppression: false, autoGainControl: false}});
window.e2eCapture = stream;
const listener = await e2e.listen(stream);
const heard = await e2e.untilHeard(listener, [%(speaker)d, %(mic)d],
    (ch) => ch[0][%(mic)d] > -20 && ch[1][%(speaker)d] > -20, 20);
await listener.close();
return {heard};
"""

# Measures the kept stream once channel 1 carries `wanted` and no longer `gone` (the switch has
# happened), or after 20 s of audio when it never does.
_MEASURE = """
const stream = window.e2eCapture;
const levels = await e2e.recordLevels(stream, %(seconds)d, [%(speaker)d, %(wanted)d, %(gone)d],
    (ch) => ch[0][%(wanted)d] > -20 && ch[0][%(gone)d] < -40 && ch[1][%(speaker)d] > -20);
const track = stream.getAudioTracks()[0];
return {levels, state: track.readyState, muted: track.muted};
"""


def _measure(page, wanted, gone):
    result = page.run(_MEASURE % {"seconds": SECONDS, "speaker": SPEAKER_TONE, "wanted": wanted,
                                  "gone": gone}, timeout=60)
    ch1, ch2 = (c["levels"] for c in result["levels"]["channels"])
    summary = "levels (dBFS): ch1 %s, ch2 %s" % (ch1, ch2)
    check(result["state"] == "live" and not result["muted"], "the page's track did not stay live",
          result)
    check(result["levels"]["heard"], "channel 1 never carried the new microphone: " + summary)
    check(ch1[str(wanted)] > -20, "the default microphone is not on channel 1: " + summary)
    check(ch1[str(gone)] < ch1[str(wanted)] - 20, "the old microphone is still on channel 1: "
          + summary)
    check(ch2[str(SPEAKER_TONE)] > -20 and ch2[str(wanted)] < ch2[str(SPEAKER_TONE)] - 20,
          "channel 2 does not carry the speakers alone: " + summary)
    return ch1, ch2


def _follow(s, story):
    """Starts the capture, opens the device in the page with the tones playing, runs
    story(page, play) and stops; the fixture's microphone is put back whatever happens."""
    s.start_app()
    page = s.page()
    players = []

    def play(sink, tone):
        players.append(s.pulse.play(sink, tone, 120, 1, s.scenario_dir))

    try:
        answer = page.call("start_meeting_capture")
        check(answer.get("ok") and answer["value"]["device_name"] == DEVICE_NAME,
              "the capture did not start", answer)
        generation = answer["value"]["generation"]
        players.append(s.pulse.play("speakers", SPEAKER_TONE, 120, 2, s.scenario_dir))
        play("micfeed", MIC_TONE)
        opened = page.run(_OPEN % {"name": DEVICE_NAME, "speaker": SPEAKER_TONE,
                                   "mic": MIC_TONE}, timeout=60)
        check(opened.get("heard"), "the tones never reached the page through the device", opened)
        story(page, play)
        # The live capture is still the one the page opened: a start answers it.
        again = page.call("start_meeting_capture")
        check(again.get("ok") and again["value"]["generation"] == generation,
              "a start after the switch did not answer the live capture", again)
        check(page.call("stop_meeting_capture").get("ok"), "stop failed")
    finally:
        page_stream_closed = "window.e2eCapture && window.e2eCapture.getTracks()" \
                             ".forEach((t) => t.stop()); return true;"
        try:
            page.run(page_stream_closed, timeout=10)
        except Failure:
            pass
        for p in players:
            p.kill()
            p.wait()
        s.pulse.unplug("headsetmic")
        module = s.pulse.module_of_sink("headsetfeed")
        if module is not None:
            s.pulse.pactl("unload-module", module)
        s.pulse.restore_microphone()


@scenario("device", timeout=240)
def a_headset_plugged_in_and_the_first_microphone_removed_reach_channel_one(s):
    def story(page, play):
        s.pulse.add_microphone("headsetfeed", "headsetmic")
        play("headsetfeed", HEADSET_TONE)
        s.pulse.pactl("set-default-source", "headsetmic")
        _measure(page, HEADSET_TONE, MIC_TONE)
        # The first microphone is unplugged; the headset stays on channel 1.
        s.pulse.unplug("fakemic")
        check("fakemic" not in s.pulse.sources(), "the first microphone is still there")
        _measure(page, HEADSET_TONE, MIC_TONE)

    _follow(s, story)


@scenario("device", timeout=240)
def switching_the_default_microphone_moves_channel_one_and_back(s):
    def story(page, play):
        s.pulse.add_microphone("headsetfeed", "headsetmic")
        play("headsetfeed", HEADSET_TONE)
        s.pulse.pactl("set-default-source", "headsetmic")
        _measure(page, HEADSET_TONE, MIC_TONE)
        s.pulse.pactl("set-default-source", "fakemic")
        _measure(page, MIC_TONE, HEADSET_TONE)

    _follow(s, story)


# A meeting on laptop speakers: what the speakers play comes back into the microphone 40 ms later
# (a loopback from the speakers' monitor into the microphone's feed, its delay held still as a
# room's is). The page records the device as above, once channel 1 no longer carries the
# speakers' tone (at most 20 s of audio: the canceller learns the room within seconds).
_RECORD_IN_A_ROOM = """
const warm = await navigator.mediaDevices.getUserMedia({audio: true});
warm.getTracks().forEach((t) => t.stop());
const device = (await e2e.devices()).find((d) => d.label === %(name)r);
if (!device) return {devices: await e2e.devices()};
const stream = await navigator.mediaDevices.getUserMedia({audio: {
  deviceId: {exact: device.deviceId},
  echoCancellation: false, noiseSuppression: false, autoGainControl: false}});
const levels = await e2e.recordLevels(stream, %(seconds)d, [%(speaker)d, %(mic)d],
    (ch) => ch[0][%(mic)d] > -20 && ch[1][%(speaker)d] > -20 &&
            ch[0][%(speaker)d] < ch[0][%(mic)d] - 20);
stream.getTracks().forEach((t) => t.stop());
return {levels};
"""


def _sound_cards(s):
    """Makes the stand-in speakers and microphone feed deliver as sound cards do, in short
    blocks: a null sink that no client asks for a short latency renders two seconds at a time,
    and its monitor hands those over in bursts. Returns the modules to unload."""
    modules = [s.pulse.pactl("load-module", "module-null-sink", "sink_name=cards_drain",
                             "rate=48000", "channels=1").strip()]
    for sink in ("speakers", "micfeed"):
        modules.append(s.pulse.pactl("load-module", "module-loopback", "source=%s.monitor" % sink,
                                     "sink=cards_drain", "latency_msec=20",
                                     "source_dont_move=true", "sink_dont_move=true").strip())
        s.pulse.pactl("suspend-sink", sink, "1")
        s.pulse.pactl("suspend-sink", sink, "0")
    return modules


# The local talker pauses every third second, as people do. Two steady tones from the first
# sample, the near end never silent, put the canceller's adaptation in a state it does not leave:
# replayed offline, the very input the stage handed it (aligned to within 0.001 rad at 440 Hz)
# left the far end 18 dB down in one start in four and 28 to 60 dB down in the others, while with
# the pauses every start took it 60 dB down.
@scenario("device", timeout=150)
def a_meeting_on_laptop_speakers_keeps_the_far_end_off_channel_one(s):
    modules = _sound_cards(s)
    modules.append(s.pulse.pactl("load-module", "module-loopback", "source=speakers.monitor",
                                 "sink=micfeed", "latency_msec=40", "adjust_time=0",
                                 "source_dont_move=true", "sink_dont_move=true").strip())
    try:
        s.start_app()
        # Three seconds measured: a whole turn of the talker, two of them talking, so the
        # median of the microphone's tone is of its talking.
        result = with_tones(s, 90, lambda page: page.run(_RECORD_IN_A_ROOM % {
            "name": DEVICE_NAME, "seconds": 3, "speaker": SPEAKER_TONE, "mic": MIC_TONE},
            timeout=90), mic_pauses=True)
    finally:
        for module in reversed(modules):
            s.pulse.pactl("unload-module", module)
    check("levels" in result, "no input device is labelled %r" % DEVICE_NAME, result)
    ch1, ch2 = (c["levels"] for c in result["levels"]["channels"])
    spk, tone = str(SPEAKER_TONE), str(MIC_TONE)
    summary = "levels (dBFS): ch1 %s, ch2 %s" % (ch1, ch2)
    check(result["levels"]["heard"], "the speakers' tone stayed on channel 1: " + summary)
    # The local voice as loud as the microphone hears it (the tone at half scale), the far end
    # well below it; the far end itself whole on channel 2.
    check(ch1[tone] > -10, "the microphone lost level on channel 1: " + summary)
    check(ch1[spk] < ch1[tone] - 20, "the speakers are on channel 1: " + summary)
    check(ch2[spk] > -20 and ch2[tone] < ch2[spk] - 20, "channel 2 is not the speakers: " + summary)
    check(s.page().call("stop_meeting_capture").get("ok"), "stop failed")
