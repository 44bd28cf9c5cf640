// WebKitGTK hands a capture device's UTF-8 name to the page as if it were Latin-1, so the input
// device "PEMVIRA 会議録音" shows up in enumerateDevices() as "PEMVIRA ä¼è­°é²é³". Runs at document
// start in the top frame of the page's own world and gives such labels back their real text: a
// label whose code units are all at most 0xFF and that is valid UTF-8 when read as bytes is decoded
// again; any other label stays as it is.
(() => {
  "use strict";

  const mediaDevices = navigator.mediaDevices;
  if (!mediaDevices || typeof mediaDevices.enumerateDevices !== "function") {
    return;  // not a secure context, or no media capture
  }
  const prototype = Object.getPrototypeOf(mediaDevices);
  const enumerate = prototype.enumerateDevices;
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

  async function enumerateDevices() {
    const devices = await enumerate.call(this);
    return devices.map((info) => {
      const label = redecoded(info.label);
      return label === null ? info : withLabel(info, label);
    });
  }

  Object.defineProperty(prototype, "enumerateDevices", {
    value: enumerateDevices,
    writable: true,
    enumerable: true,
    configurable: true,
  });
})();
