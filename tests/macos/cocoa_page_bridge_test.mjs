// The macOS page bridge script (window.pemviraDesktop.invoke) in a minimal stand-in for a page
// whose native message handler answers as WebKit does: a promise that settles with the reply, or
// rejects with an Error carrying the native error message.
// Usage: node this.mjs cocoa_page_bridge.js
import { readFileSync } from "node:fs";
import vm from "node:vm";
import assert from "node:assert/strict";

function page(nativeAnswer) {
  const posted = [];
  const handler = {
    postMessage(message) {
      posted.push(message);
      return nativeAnswer(message);
    },
  };
  const window = { webkit: { messageHandlers: { pemviraDesktopBridge: handler } } };
  const context = vm.createContext({ window });
  vm.runInContext(readFileSync(process.argv[2], "utf8"), context);
  return { window, posted, context };
}

const replying = (text) => page(() => Promise.resolve(text));
// Objects made inside the page have the page's own prototypes.
const plain = (value) => JSON.parse(JSON.stringify(value));
const isError = (value) => Object.prototype.toString.call(value) === "[object Error]";

// The message carries the command and its arguments as JSON text, nothing else.
{
  const { window, posted } = replying("r{}");
  await window.pemviraDesktop.invoke("start_meeting_capture", { a: 1 });
  await window.pemviraDesktop.invoke("stop_meeting_capture");
  assert.deepEqual(plain(posted), [
    { command: "start_meeting_capture", arguments: '{"a":1}' },
    { command: "stop_meeting_capture", arguments: "{}" },
  ]);
}

// How each reply settles the page's promise.
const outcomes = [
  ["r" + '{"device_name":"PEMVIRA 会議録音","generation":3}', "resolve",
   { device_name: "PEMVIRA 会議録音", generation: 3 }],
  ["rtrue", "resolve", true],
  ['v"録音デバイスを作成できませんでした"', "reject_value", "録音デバイスを作成できませんでした"],
  ["ecommand not allowed", "error", "command not allowed"],
  ["r{not json", "error", "the answer of cmd is not valid JSON"],
  ["x{}", "error", "the desktop shell gave no answer"],
  ["", "error", "the desktop shell gave no answer"],
];
for (const [reply, kind, expected] of outcomes) {
  const { window } = replying(reply);
  const settled = await window.pemviraDesktop.invoke("cmd").then(
    (value) => ["resolve", value],
    (reason) => (isError(reason) ? ["error", reason.message] : ["reject_value", reason]),
  );
  assert.deepEqual(plain(settled), [kind, expected], `reply ${JSON.stringify(reply)}`);
}

// Member order of the command's JSON is kept.
{
  const { window } = replying('r{"b":1,"a":2}');
  assert.deepEqual(Object.keys(await window.pemviraDesktop.invoke("cmd")), ["b", "a"]);
}

// A native rejection (the reply was dropped, or the native side refused) becomes an Error.
{
  const { window } = page(() => Promise.reject(new Error("the desktop shell gave no answer")));
  await assert.rejects(window.pemviraDesktop.invoke("cmd"), {
    message: "the desktop shell gave no answer",
  });
}

// A command that is not a string never reaches the native side.
{
  const { window, posted } = replying("r{}");
  await assert.rejects(window.pemviraDesktop.invoke(42), {
    message: "the command name must be a string",
  });
  assert.equal(posted.length, 0);
}

// The page cannot replace the bridge, nor redirect it by replacing the handler afterwards.
{
  const { window, posted, context } = replying("r{}");
  const original = window.pemviraDesktop;
  vm.runInContext(
    `window.pemviraDesktop = null;
     window.webkit.messageHandlers.pemviraDesktopBridge = { postMessage() { throw new Error("x"); } };`,
    context,
  );
  assert.equal(window.pemviraDesktop, original);
  await window.pemviraDesktop.invoke("cmd");
  assert.equal(posted.length, 1);
}

console.log("cocoa page bridge: all cases passed");
