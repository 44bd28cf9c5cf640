// The relay between the page's window.pemviraDesktop and the native side. Runs at document start
// in the top frame only, in a script world of its own: the native message handler is visible in
// this world alone, and the page's scripts cannot reach into it. Calls arrive as DOM events on
// the top document; the answer goes back as an event the page's bridge script listens for.
(() => {
  "use strict";

  const CALL_EVENT = "pemvira-desktop-call";
  const ANSWER_EVENT = "pemvira-desktop-answer";
  const handler = window.webkit.messageHandlers.pemviraDesktopBridge;

  function answer(id, kind, text) {
    const detail = JSON.stringify({ id, kind, text });
    document.dispatchEvent(new CustomEvent(ANSWER_EVENT, { detail }));
  }

  // The native answer is one string: a kind letter, then the text.
  const KINDS = { r: "resolve", v: "reject_value", e: "reject_error" };

  document.addEventListener(CALL_EVENT, (event) => {
    if (typeof event.detail !== "string") {
      return;
    }
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch {
      return;
    }
    if (call === null || typeof call !== "object" || typeof call.id !== "number") {
      return;
    }
    const id = call.id;
    if (typeof call.command !== "string") {
      answer(id, "reject_error", "the command name must be a string");
      return;
    }
    // Only the command and its arguments are passed on; which document is calling is known to
    // the native side from the engine, and location.href read here (in this world, out of the
    // page's reach) serves it as a check.
    const message = {
      command: call.command,
      arguments: JSON.stringify(call.args === undefined ? {} : call.args),
      document: location.href,
    };
    handler.postMessage(message).then(
      (reply) => {
        const text = String(reply);
        const kind = KINDS[text.charAt(0)];
        if (kind === undefined) {
          answer(id, "reject_error", "the desktop shell gave no answer");
        } else {
          answer(id, kind, text.slice(1));
        }
      },
      (error) => answer(id, "reject_error", String(error && error.message ? error.message : error)),
    );
  });
})();
