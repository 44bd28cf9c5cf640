// The media-capture workarounds of the GTK backend in a minimal stand-in for a page: which capture
// requests get the default rate, and which labels are decoded again.
// Usage: node this.mjs gtk_media_capture.js
import { readFileSync } from "node:fs";
import vm from "node:vm";
import assert from "node:assert/strict";

const NAME = "PEMVIRA 会議録音";
const asLatin1 = (text) => Buffer.from(text, "utf8").toString("latin1");

// Reads a request as the engine's dictionary conversion does: each known member by [[Get]].
function read(constraints) {
  const track = (value) =>
    value === null || typeof value !== "object"
      ? value
      : Object.fromEntries(["deviceId", "sampleRate", "echoCancellation", "advanced"]
          .filter((k) => value[k] !== undefined).map((k) => [k, value[k]]));
  return constraints === null || typeof constraints !== "object" ? constraints : {
    audio: track(constraints.audio),
    video: track(constraints.video),
  };
}

function page() {
  const requests = [];
  class MediaDevices {
    async enumerateDevices() {
      return [{ deviceId: "d1", kind: "audioinput", label: asLatin1(NAME), groupId: "g" }];
    }
    async getUserMedia(...args) {
      requests.push(args.length === 0 ? "no argument" : read(args[0]));
      return "stream";
    }
  }
  const labels = new WeakMap();
  class MediaStreamTrack {
    constructor(label) {
      labels.set(this, label);
    }
    get label() {
      if (!labels.has(this)) throw new TypeError("not a track");
      return labels.get(this);
    }
  }
  const navigator = { mediaDevices: new MediaDevices() };
  const context = vm.createContext({ navigator, MediaStreamTrack, TextDecoder });
  vm.runInContext(readFileSync(process.argv[2], "utf8"), context);
  return { navigator, MediaStreamTrack, requests };
}

// A request that names no rate asks for 48 kHz; one that names its own keeps it; everything the
// page gave is still read, and the page's own objects are left as they were.
{
  const inherited = Object.create({ deviceId: { exact: "inherited" } });
  const cases = [
    [{ audio: true }, { audio: { sampleRate: 48000 }, video: undefined }],
    [{ audio: { deviceId: { exact: "d1" }, echoCancellation: false } },
     { audio: { deviceId: { exact: "d1" }, echoCancellation: false, sampleRate: 48000 },
       video: undefined }],
    [{ audio: inherited }, { audio: { deviceId: { exact: "inherited" }, sampleRate: 48000 },
                             video: undefined }],
    [{ audio: { sampleRate: 16000 } }, { audio: { sampleRate: 16000 }, video: undefined }],
    [{ audio: { sampleRate: { exact: 16000 } } },
     { audio: { sampleRate: { exact: 16000 } }, video: undefined }],
    [{ audio: { advanced: [{ sampleRate: 44100 }] } },
     { audio: { advanced: [{ sampleRate: 44100 }] }, video: undefined }],
    [{ audio: { sampleRate: undefined } }, { audio: { sampleRate: 48000 }, video: undefined }],
    [{ video: true }, { audio: undefined, video: true }],
    [{ audio: false, video: true }, { audio: false, video: true }],
    [{ audio: true, video: { deviceId: "cam" } },
     { audio: { sampleRate: 48000 }, video: { deviceId: "cam" } }],
  ];
  for (const [request, seen] of cases) {
    const { navigator, requests } = page();
    const before = JSON.stringify(request);
    assert.equal(await navigator.mediaDevices.getUserMedia(request), "stream");
    assert.deepEqual(JSON.parse(JSON.stringify(requests[0])), JSON.parse(JSON.stringify(seen)),
                     before);
    assert.equal(JSON.stringify(request), before, "the page's request was changed");
  }
  const { navigator, requests } = page();
  // Left to the engine's own errors.
  await navigator.mediaDevices.getUserMedia();
  await navigator.mediaDevices.getUserMedia(null);
  await navigator.mediaDevices.getUserMedia("audio");
  assert.deepEqual(requests, ["no argument", null, "audio"]);
}

// The device's name reads right wherever the page sees it; other labels stay as they are.
{
  const { navigator, MediaStreamTrack } = page();
  const [info] = await navigator.mediaDevices.enumerateDevices();
  assert.equal(info.label, NAME);
  assert.equal(info.deviceId, "d1");
  for (const [label, seen] of [
    [asLatin1(NAME), NAME],
    [NAME, NAME],
    ["Built-in Audio Analog Stereo", "Built-in Audio Analog Stereo"],
    ["Caf\u00e9 mic", "Caf\u00e9 mic"],  // Latin-1, not UTF-8 when read as bytes
    ["", ""],
  ]) {
    assert.equal(new MediaStreamTrack(label).label, seen, label);
  }
  const getter = Object.getOwnPropertyDescriptor(MediaStreamTrack.prototype, "label").get;
  assert.throws(() => getter.call({}), TypeError);
}

console.log("media capture workarounds: ok");
