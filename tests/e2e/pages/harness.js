// Loaded by every page of the stand-in. Reports the page's load, runs the scripts that the test
// queues for this page's origin (long poll on /__poll) and posts their outcome to /__result.
(function () {
  "use strict";
  const frame = window.top === window ? "top" : "frame";
  const pageId = Math.random().toString(36).slice(2); // tells two loads of one address apart
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const AsyncFunction = (async () => {}).constructor;

  function post(path, obj) {
    return fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(obj),
      cache: "no-store",
    });
  }

  function report(name, value) {
    return post("/__report", { name, value, href: location.href, frame, pageId });
  }

  // A command through the shell's bridge, as a plain value: {ok, value, text} when it resolved,
  // {ok:false, kind:"Error", error} when the shell refused it, {ok:false, kind:"value", value}
  // when the command failed with its own JSON value, {ok:false, kind:"missing"} without bridge.
  async function call(cmd, args) {
    const bridge = window.pemviraDesktop;
    if (!bridge || typeof bridge.invoke !== "function") return { ok: false, kind: "missing" };
    try {
      const value = await bridge.invoke(cmd, args === undefined ? {} : args);
      return { ok: true, value, text: JSON.stringify(value) };
    } catch (e) {
      if (e instanceof Error) return { ok: false, kind: "Error", error: String(e.message) };
      return { ok: false, kind: "value", value: e };
    }
  }

  // Level of each frequency in dBFS, per 100 ms window (Hann), median over the windows.
  function toneLevels(samples, rate, freqs) {
    const n = Math.floor(rate / 10);
    const w = new Float32Array(n);
    let wsum = 0;
    for (let i = 0; i < n; i++) {
      w[i] = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (n - 1));
      wsum += w[i];
    }
    const out = {};
    for (const f of freqs) {
      const k = (2 * Math.PI * f) / rate;
      const c = 2 * Math.cos(k);
      const levels = [];
      for (let start = 0; start + n <= samples.length; start += n) {
        let s1 = 0, s2 = 0;
        for (let i = 0; i < n; i++) {
          const s0 = samples[start + i] * w[i] + c * s1 - s2;
          s2 = s1;
          s1 = s0;
        }
        const re = s1 - s2 * Math.cos(k), im = s2 * Math.sin(k);
        const amp = (2 * Math.hypot(re, im)) / wsum;
        levels.push(20 * Math.log10(Math.max(amp, 1e-9)));
      }
      levels.sort((a, b) => a - b);
      out[f] = levels.length ? Math.round(levels[levels.length >> 1] * 10) / 10 : null;
    }
    return out;
  }

  // Records `seconds` of a stream through Web Audio (MediaRecorder gives nothing on this engine)
  // and returns, per channel, the level of each frequency.
  async function recordLevels(stream, seconds, freqs) {
    const ctx = new AudioContext();
    await ctx.resume();
    const source = ctx.createMediaStreamSource(stream);
    const node = ctx.createScriptProcessor(4096, 2, 2);
    const chunks = [[], []];
    let skip = Math.floor(ctx.sampleRate / 2); // let the pipeline settle first
    node.onaudioprocess = (ev) => {
      const input = ev.inputBuffer;
      for (let c = 0; c < 2; c++) {
        const data = input.getChannelData(Math.min(c, input.numberOfChannels - 1));
        chunks[c].push(new Float32Array(data));
      }
      if (skip > 0) {
        skip -= input.length;
        if (skip <= 0) {
          chunks[0].length = 0;
          chunks[1].length = 0;
        }
      }
    };
    source.connect(node);
    node.connect(ctx.destination); // the node only runs when connected; it outputs silence
    await sleep(500 + seconds * 1000);
    node.disconnect();
    source.disconnect();
    const channelCount = source.channelCount;
    await ctx.close();
    const result = { rate: ctx.sampleRate, source_channel_count: channelCount, channels: [] };
    for (const parts of chunks) {
      const total = parts.reduce((a, p) => a + p.length, 0);
      const all = new Float32Array(total);
      let at = 0;
      for (const p of parts) {
        all.set(p, at);
        at += p.length;
      }
      result.channels.push({ frames: total, levels: toneLevels(all, ctx.sampleRate, freqs) });
    }
    return result;
  }

  async function devices() {
    const list = await navigator.mediaDevices.enumerateDevices();
    return list
      .filter((d) => d.kind === "audioinput")
      .map((d) => ({ label: d.label, deviceId: d.deviceId }));
  }

  // The demo page's buttons.
  let demoStream = null;
  function show(obj) {
    const out = document.getElementById("out");
    if (out) out.textContent = typeof obj === "string" ? obj : JSON.stringify(obj, null, 2);
  }
  async function demoStart() {
    const r = await call("start_meeting_capture");
    show(r);
    if (!r.ok) return;
    try {
      const warm = await navigator.mediaDevices.getUserMedia({ audio: true });
      warm.getTracks().forEach((t) => t.stop());
      const dev = (await devices()).find((d) => d.label === r.value.device_name);
      if (!dev) {
        return show({ capture: r.value, error: "device not listed", devices: await devices() });
      }
      demoStream = await navigator.mediaDevices.getUserMedia({
        audio: { deviceId: { exact: dev.deviceId }, echoCancellation: false,
                 noiseSuppression: false, autoGainControl: false },
      });
      const ctx = new AudioContext();
      const src = ctx.createMediaStreamSource(demoStream);
      const split = ctx.createChannelSplitter(2);
      src.connect(split);
      const meters = [document.getElementById("m1"), document.getElementById("m2")];
      const analysers = [0, 1].map((c) => {
        const a = ctx.createAnalyser();
        a.fftSize = 2048;
        split.connect(a, c);
        return a;
      });
      const mute = ctx.createGain();
      mute.gain.value = 0;
      analysers.forEach((a) => a.connect(mute));
      mute.connect(ctx.destination); // keeps the analysers running, silently
      const buf = new Float32Array(2048);
      const tick = () => {
        analysers.forEach((a, c) => {
          a.getFloatTimeDomainData(buf);
          let sum = 0;
          for (const v of buf) sum += v * v;
          if (meters[c]) meters[c].value = 10 * Math.log10(sum / buf.length + 1e-12);
        });
        if (demoStream) requestAnimationFrame(tick);
      };
      tick();
      show({ capture: r.value, device: dev.label });
    } catch (e) {
      show({ capture: r.value, error: String(e) });
    }
  }
  async function demoStop() {
    if (demoStream) demoStream.getTracks().forEach((t) => t.stop());
    demoStream = null;
    show(await call("stop_meeting_capture"));
  }

  const afterReply = [];
  window.e2e = {
    frame, pageId, sleep, report, call, devices, recordLevels, toneLevels, demoStart, demoStop,
    afterReply: (fn) => afterReply.push(fn),
  };

  async function pollLoop() {
    for (;;) {
      let response;
      try {
        const address = "/__poll?frame=" + frame + "&page=" + pageId;
        response = await fetch(address, { cache: "no-store" });
      } catch (e) {
        await sleep(250);
        continue;
      }
      if (response.status !== 200) continue;
      const command = await response.json();
      let result;
      try {
        result = { ok: true, value: await new AsyncFunction(command.js)() };
      } catch (e) {
        result = { ok: false, error: String((e && e.stack) || e) };
      }
      try {
        await post("/__result", { id: command.id, result });
      } catch (e) {
        // The page is going away; nobody waits for this answer.
      }
      // What must wait until the answer is out, such as navigating the page away.
      for (const fn of afterReply.splice(0)) fn();
    }
  }

  addEventListener("focus", () => report("focus", { hasFocus: document.hasFocus() }));
  addEventListener("load", () => {
    report("loaded", {
      title: document.title,
      hasFocus: document.hasFocus(),
      bridge: typeof window.pemviraDesktop,
    });
    pollLoop();
  });
})();
