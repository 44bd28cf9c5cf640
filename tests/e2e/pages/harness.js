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

  // A stream's samples through Web Audio, counted in frames that the engine delivered rather than
  // in wall-clock time: on a busy machine the audio arrives late, but it all arrives.
  async function listen(stream) {
    const ctx = new AudioContext();
    await ctx.resume();
    const source = ctx.createMediaStreamSource(stream);
    const node = ctx.createScriptProcessor(4096, 2, 2);
    let parts = [[], []];
    let have = 0;
    let want = Infinity;
    let wake = null;
    node.onaudioprocess = (ev) => {
      const input = ev.inputBuffer;
      for (let c = 0; c < 2; c++) {
        const data = input.getChannelData(Math.min(c, input.numberOfChannels - 1));
        parts[c].push(new Float32Array(data));
      }
      have += input.length;
      if (wake && have >= want) wake();
    };
    source.connect(node);
    node.connect(ctx.destination); // the node only runs when connected; it outputs silence
    return {
      rate: ctx.sampleRate,
      channelCount: source.channelCount,
      // The next `frames` frames (or a few more) of each channel, from now on.
      async take(frames) {
        parts = [[], []];
        have = 0;
        want = frames;
        await new Promise((resolve) => { wake = resolve; });
        wake = null;
        want = Infinity;
        return parts.map((chunks) => {
          const all = new Float32Array(chunks.reduce((n, p) => n + p.length, 0));
          let at = 0;
          for (const p of chunks) {
            all.set(p, at);
            at += p.length;
          }
          return all;
        });
      },
      async close() {
        node.disconnect();
        source.disconnect();
        await ctx.close();
      },
    };
  }

  // Waits, for at most `seconds` of audio, until the levels of half a second of the listener's
  // stream (per channel: {frequency: dBFS}) satisfy `heard`; returns whether they did.
  async function untilHeard(listener, freqs, heard, seconds) {
    for (let spent = 0; spent < seconds; spent += 0.5) {
      const channels = await listener.take(Math.floor(listener.rate / 2));
      if (heard(channels.map((samples) => toneLevels(samples, listener.rate, freqs)))) return true;
    }
    return false;
  }

  // Records `seconds` of a stream through Web Audio and returns, per channel, the level of each
  // frequency. With `heard`, the recording starts once the stream carries what `heard` accepts
  // (see untilHeard; at most 20 s of audio later), otherwise after half a second.
  async function recordLevels(stream, seconds, freqs, heard) {
    const listener = await listen(stream);
    try {
      const waited = heard ? await untilHeard(listener, freqs, heard, 20) : null;
      if (!heard) await listener.take(Math.floor(listener.rate / 2)); // let the pipeline settle
      const channels = await listener.take(Math.ceil(seconds * listener.rate));
      return {
        rate: listener.rate,
        source_channel_count: listener.channelCount,
        heard: waited,
        channels: channels.map((samples) => ({
          frames: samples.length,
          levels: toneLevels(samples, listener.rate, freqs),
        })),
      };
    } finally {
      await listener.close();
    }
  }

  // Records `seconds` of a stream with MediaRecorder (the engine's default type) and posts the
  // file to the stand-in as `name`; returns the recorder's type and the file's size.
  async function recordFile(stream, seconds, name) {
    const recorder = new MediaRecorder(stream);
    const parts = [];
    recorder.ondataavailable = (ev) => parts.push(ev.data);
    const stopped = new Promise((resolve, reject) => {
      recorder.onstop = resolve;
      recorder.onerror = (ev) => reject(ev.error || new Error("recorder error"));
    });
    recorder.start();
    await sleep(seconds * 1000);
    recorder.stop();
    await stopped;
    const file = new Blob(parts, { type: recorder.mimeType });
    const response = await fetch("/__upload?name=" + encodeURIComponent(name), {
      method: "POST",
      headers: { "Content-Type": file.type },
      body: file,
      cache: "no-store",
    });
    return { type: recorder.mimeType, size: file.size, posted: response.status };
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
    frame, pageId, sleep, report, call, devices, listen, untilHeard, recordLevels, toneLevels,
    recordFile, demoStart, demoStop,
    afterReply: (fn) => afterReply.push(fn),
  };

  // The next command for this page, or null. A poll that fails in any way (the engine cancelled
  // it while a navigation of the page was refused or stopped, the body was cut off, the server
  // restarted) only means asking again: nothing may end the loop while the page lives.
  async function nextCommand() {
    try {
      const response = await fetch("/__poll?frame=" + frame + "&page=" + pageId,
                                   { cache: "no-store" });
      if (response.status === 204) return null;
      if (response.status === 200) return await response.json();
    } catch (e) {
      // asked again below
    }
    await sleep(250); // a failure that repeats must not spin
    return null;
  }

  async function pollLoop() {
    let last = { id: null, result: null }; // the stand-in hands a command again if unanswered
    for (;;) {
      const command = await nextCommand();
      if (command === null) continue;
      let result;
      if (command.id === last.id) {
        result = last.result; // its result did not get through: run once, answered again
      } else {
        try {
          result = { ok: true, value: await new AsyncFunction(command.js)() };
        } catch (e) {
          result = { ok: false, error: String((e && e.stack) || e) };
        }
        last = { id: command.id, result };
      }
      try {
        await post("/__result", { id: command.id, result });
      } catch (e) {
        // The page is going away; nobody waits for this answer.
      }
      // What must wait until the answer is out, such as navigating the page away.
      for (const fn of afterReply.splice(0)) {
        try {
          fn();
        } catch (e) {
          // the scenario sees the outcome of what it asked for, not this loop's end
        }
      }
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
