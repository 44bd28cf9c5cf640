// Two workarounds for WebKitGTK's media capture, run at document start in the page's own world of
// every frame of the web application's origin (a recorder may live in a frame of its own). Each
// one changes nothing once the engine behaves.
(() => {
  "use strict";

  const mediaDevices = navigator.mediaDevices;
  if (!mediaDevices || typeof mediaDevices.enumerateDevices !== "function") {
    return;  // not a secure context, or no media capture
  }
  const prototype = Object.getPrototypeOf(mediaDevices);

  // ---- Labels --------------------------------------------------------------------------------
  // WebKitGTK 2.50 hands a capture device's UTF-8 name to the page as if it were Latin-1, so the
  // input device "PEMVIRA 会議録音" reads "PEMVIRA ä¼è­°é²é³", both in enumerateDevices() and as
  // the label of its tracks. A label whose code units are all at most 0xFF and that is valid UTF-8
  // when read as bytes is decoded again; any other label stays as it is. It can go when the engine
  // itself shows the device's real name (a label with a code unit above 0xFF is left alone).
  const decoder = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });

  function redecoded(label) {
    let wide = false;
    const bytes = new Uint8Array(label.length);
    for (let i = 0; i < label.length; i++) {
      const unit = label.charCodeAt(i);
      if (unit > 0xff) {
        return null;
      }
      wide = wide || unit > 0x7f;
      bytes[i] = unit;
    }
    if (!wide) {
      return null;  // plain ASCII reads the same either way
    }
    try {
      return decoder.decode(bytes);
    } catch {
      return null;  // not UTF-8: a real Latin-1 name
    }
  }

  // A stand-in with the same fields, prototype and methods as the engine's MediaDeviceInfo, whose
  // accessors only work on the engine's own objects.
  function withLabel(info, label) {
    const fields = {
      deviceId: info.deviceId,
      kind: info.kind,
      label,
      groupId: info.groupId,
    };
    const properties = {};
    for (const [name, value] of Object.entries(fields)) {
      properties[name] = { value, enumerable: true };
    }
    properties.toJSON = { value: () => ({ ...fields }) };
    if (typeof info.getCapabilities === "function") {
      properties.getCapabilities = { value: () => info.getCapabilities() };
    }
    return Object.freeze(Object.create(Object.getPrototypeOf(info), properties));
  }

  const enumerate = prototype.enumerateDevices;
  async function enumerateDevices() {
    const devices = await enumerate.call(this);
    return devices.map((info) => {
      const label = redecoded(info.label);
      return label === null ? info : withLabel(info, label);
    });
  }
  replace(prototype, "enumerateDevices", { value: enumerateDevices });

  // The same getter, still the engine's own check that it is called on a track.
  const Track = globalThis.MediaStreamTrack;
  const trackLabel = Track && Object.getOwnPropertyDescriptor(Track.prototype, "label");
  if (trackLabel && typeof trackLabel.get === "function") {
    const engineLabel = trackLabel.get;
    const getter = {
      get label() {
        const label = engineLabel.call(this);
        return redecoded(label) ?? label;
      },
    };
    replace(Track.prototype, "label", Object.getOwnPropertyDescriptor(getter, "label"));
  }

  // ---- Sample rate ---------------------------------------------------------------------------
  // WebKitGTK 2.50 gives MediaRecorder's encoder the rate of the track's sampleRate setting, which
  // stays 0 unless the page asked for a rate; the encoder then finds no profile and the recording
  // is an empty Blob, with no error. So an audio request that names no rate asks for 48 kHz (the
  // rate the engine records at anyway); one that names its own rate keeps it. It can go once a
  // track of getUserMedia({audio: true}) reports a nonzero getSettings().sampleRate without it.
  const RATE = 48000;

  function namesRate(audio) {
    if (audio.sampleRate !== undefined) {
      return true;
    }
    const advanced = audio.advanced;
    return Array.isArray(advanced) && advanced.some((set) => set && set.sampleRate !== undefined);
  }

  // The request as the page made it, with the rate added where needed. The additions live on
  // objects that inherit from the page's own, so every member the page gave is still read.
  function withRate(constraints) {
    if (constraints === null || typeof constraints !== "object") {
      return constraints;  // the engine's own error
    }
    const audio = constraints.audio;
    if (audio === true) {
      return Object.create(constraints, { audio: { value: { sampleRate: RATE } } });
    }
    if (audio === null || typeof audio !== "object" || namesRate(audio)) {
      return constraints;
    }
    const withDefault = Object.create(audio, { sampleRate: { value: RATE, enumerable: true } });
    return Object.create(constraints, { audio: { value: withDefault, enumerable: true } });
  }

  const getUserMedia = prototype.getUserMedia;
  if (typeof getUserMedia === "function") {
    const method = {
      getUserMedia(...args) {
        if (args.length > 0) {
          args[0] = withRate(args[0]);
        }
        return getUserMedia.apply(this, args);
      },
    };
    replace(prototype, "getUserMedia", { value: method.getUserMedia });
  }

  // Replaces a member with the attributes the engine gives its own (writable and configurable,
  // enumerable on a prototype).
  function replace(target, name, descriptor) {
    const own = Object.getOwnPropertyDescriptor(target, name);
    const { value, get } = descriptor;
    Object.defineProperty(target, name, {
      ...(get ? { get } : { value, writable: true }),
      enumerable: own ? own.enumerable : true,
      configurable: true,
    });
  }
})();
