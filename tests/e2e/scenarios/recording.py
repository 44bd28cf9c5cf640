"""The meeting as the web application records it: MediaRecorder on the capture device, the file
posted to the server, then decoded and measured here."""

import os

from harness import hosts, levels
from harness.session import check

from . import scenario
from .attacks import _add_frame
from .common import APP, DEVICE_NAME, MIC_TONE, SPEAKER_TONE, with_tones

SECONDS = 5  # of each recording
MIDDLE = 2.0  # seconds measured around the middle of each decoded recording

# Opens the capture device as the web application does (its own request, `audio`), waits until
# both tones arrive, then records each of `names` in turn from the same stream.
_RECORD = """
const warm = await navigator.mediaDevices.getUserMedia({audio: true});
warm.getTracks().forEach((t) => t.stop());
const device = (await e2e.devices()).find((d) => d.label === %(name)s);
if (!device) return {devices: await e2e.devices()};
const stream = await navigator.mediaDevices.getUserMedia({audio: Object.assign(
    {deviceId: {exact: device.deviceId}}, %(audio)s)});
const track = stream.getAudioTracks()[0];
const listener = await e2e.listen(stream);
const heard = await e2e.untilHeard(listener, [%(speaker)d, %(mic)d],
    (ch) => ch[0][%(mic)d] > -20 && ch[1][%(speaker)d] > -20, 20);
await listener.close();
const files = [];
for (const name of %(names)s) files.push(await e2e.recordFile(stream, %(seconds)d, name));
stream.getTracks().forEach((t) => t.stop());
return {label: track.label, settings: track.getSettings(), heard, files,
        supported: MediaRecorder.isTypeSupported('audio/mp4')};
"""


def _record(s, audio, names, recorder=None):
    """Starts the capture and the tones, and has the page (or the `recorder` page, a frame of
    it) record `names`; returns the recorder's answer. `audio` is the recorder's own part of its
    audio request, as JavaScript."""
    result = with_tones(s, 150, lambda page: (recorder or page).run(_RECORD % {
        "name": '"%s"' % DEVICE_NAME, "audio": audio, "names": list(names),
        "seconds": SECONDS, "speaker": SPEAKER_TONE, "mic": MIC_TONE}, timeout=120))
    check("files" in result, "no input device is labelled %r" % DEVICE_NAME, result)
    check(result["heard"], "the tones never reached the page through the device", result)
    check(s.page().call("stop_meeting_capture").get("ok"), "stop failed")
    return result


def _decoded(s, name):
    """The recording posted as `name`, decoded: (its type, rate, channels)."""
    upload = s.server.uploads.get(name)
    check(upload is not None, "the page posted no recording named " + name)
    check(len(upload["data"]) > 0, "the recording %s is empty" % name)
    path = os.path.join(s.scenario_dir, name + ".mp4")
    with open(path, "wb") as f:
        f.write(upload["data"])
    wav = os.path.join(s.scenario_dir, name + ".wav")
    done = levels.decode(path, wav)
    ending = done.returncode != 0 and "Unexpected channel configuration change" in done.stderr
    check((done.returncode == 0 or ending) and os.path.exists(wav),
          "the recording %s does not decode" % name, done.stderr[-2000:])
    if ending:
        # Now and then, under load, the engine's AAC encoder ends a recording with a frame of
        # another channel layout, which the decoder refuses; everything before it is the
        # recording. It must still be whole but for that end.
        levels.close_wav(wav)
    rate, channels = levels.read_wav(wav)
    if ending:
        check(len(channels[0]) / rate >= SECONDS - 0.5, "the recording %s breaks off early" % name,
              done.stderr[-2000:])
    return upload["type"], rate, channels


def _check_tones(name, rate, channels):
    """Each tone is strong on its own channel, and 20 dB weaker on the other, in the middle
    seconds (the engine's recorder loses a little at both ends)."""
    length = len(channels[0]) / rate
    check(len(channels) == 2, "%s has %d channels, not 2" % (name, len(channels)))
    check(length >= MIDDLE + 1, "%s is only %.2f s long" % (name, length))
    first = int((length - MIDDLE) / 2 * rate)
    mic, speakers = (levels.tone_levels(c[first:first + int(MIDDLE * rate)], rate,
                                        [SPEAKER_TONE, MIC_TONE]) for c in channels)
    summary = "%s, %.2f s: ch1 %s, ch2 %s" % (name, length, mic, speakers)
    check(mic[MIC_TONE] > -20 and speakers[SPEAKER_TONE] > -20, "a tone is missing: " + summary)
    check(mic[SPEAKER_TONE] < mic[MIC_TONE] - 20 and speakers[MIC_TONE] < speakers[SPEAKER_TONE] - 20,
          "the channels are mixed: " + summary)


@scenario("device", timeout=240)
def media_recorder_records_both_sides_twice_in_one_page(s):
    s.start_app()
    result = _record(s, "{}", ["first", "second"])
    check(result["label"] == DEVICE_NAME, "the track's label is not the device's name",
          result["label"])
    check(result["supported"], "audio/mp4 is not supported")
    for name, file in zip(["first", "second"], result["files"]):
        check(file["type"].startswith("audio/mp4"), "%s is not audio/mp4" % name, file)
        kind, rate, channels = _decoded(s, name)
        check(kind.startswith("audio/mp4"), "%s was posted as %r" % (name, kind))
        check(rate == 48000, "%s was recorded at %d Hz" % (name, rate))
        _check_tones(name, rate, channels)
    # A request that names no rate gets 48 kHz (the engine would leave it at 0: empty files).
    check(result["settings"].get("sampleRate") == 48000, "the track's rate is not 48 kHz",
          result["settings"])


@scenario("device", timeout=180)
def a_request_for_16_khz_records_at_16_khz(s):
    s.start_app()
    result = _record(s, "{sampleRate: 16000}", ["rate16k"])
    check(result["settings"].get("sampleRate") == 16000, "the track's rate is not 16 kHz",
          result["settings"])
    _, rate, channels = _decoded(s, "rate16k")
    check(rate == 16000, "the recording's rate is %d Hz" % rate)
    _check_tones("rate16k", rate, channels)


@scenario("device", timeout=240)
def a_recorder_in_a_nested_frame_of_the_application_records_the_device(s):
    # The engine's defects are in every document, not only the top one: a recorder in a frame of
    # the application's own origin needs the device's name read right, and a recording that is not
    # empty, as much as the page does.
    s.start_app()
    _add_frame(s, s.page(), APP + "/recorder", allow="microphone")
    _add_frame(s, s.page(frame="frame"), APP + "/recorder/inner", allow="microphone")
    recorder = s.page(frame="frame")  # the newest frame of the origin: the inner one
    check(recorder.run("return location.href;") == APP + "/recorder/inner",
          "the scripts do not go to the inner frame")
    result = _record(s, "{}", ["framed"], recorder=recorder)
    check(result["label"] == DEVICE_NAME, "the track's label in the frame is not the device's name",
          result["label"])
    _, rate, channels = _decoded(s, "framed")
    check(rate == 48000, "the frame's recording is at %d Hz" % rate)
    _check_tones("framed", rate, channels)


# Which of the members the workarounds replace are still the engine's own in the page.
_ENGINES_OWN = """
const own = (f) => typeof f === "function"
    && Function.prototype.toString.call(f).includes("[native code]");
const devices = Object.getPrototypeOf(navigator.mediaDevices);
return {
  enumerateDevices: own(devices.enumerateDevices),
  getUserMedia: own(devices.getUserMedia),
  label: own(Object.getOwnPropertyDescriptor(MediaStreamTrack.prototype, "label").get),
};
"""


@scenario("device")
def frames_of_other_origins_keep_the_engines_media_capture(s):
    # A third party's documents stay as the engine made them; so does the application's host on
    # another port, which is another origin.
    s.start_app()
    top = s.page()
    documents = [(None, APP, True),  # the top page
                 (APP + "/meetings/embed", APP, True),
                 ("https://%s/embed" % hosts.OTHER, "https://" + hosts.OTHER, False),
                 ("https://%s/widget" % hosts.THIRD_PARTY, "https://" + hosts.THIRD_PARTY, False),
                 (APP + ":8443/embed", APP + ":8443", False)]
    for src, _, _ in documents:
        if src:
            _add_frame(s, top, src)
    for src, origin, replaced in documents:
        members = s.page(origin, "frame" if src else "top").run(_ENGINES_OWN)
        check(members == {name: not replaced for name in ("enumerateDevices", "getUserMedia",
                                                          "label")},
              "%s: the workarounds should %s" % (src or "the top page",
                                                 "be there" if replaced else "stay out"), members)
