// window.pemviraDesktop.invoke(command, args) for the page. Runs at document start in the top
// frame of the page's own script world. The page cannot reach the native side from its world: each
// call travels as a DOM event on the top document to the relay script, which runs in a world of
// its own, and the answer comes back the same way.
(() => {
  "use strict";

  const CALL_EVENT = "pemvira-desktop-call";
  const ANSWER_EVENT = "pemvira-desktop-answer";
  // Taken now, before any script of the page can replace them.
  const parseJson = JSON.parse;
  const stringifyJson = JSON.stringify;
  const ErrorType = Error;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const CustomEventType = CustomEvent;

  const pending = new Map();
  let lastId = 0;

  document.addEventListener(ANSWER_EVENT, (event) => {
    if (typeof event.detail !== "string") {
      return;
    }
    let answer;
    try {
      answer = parseJson(event.detail);
    } catch {
      return;
    }
    const call = pending.get(answer.id);
    if (call === undefined) {
      return;
    }
    pending.delete(answer.id);
    // kind "resolve" and "reject_value" carry JSON text, "reject_error" a message.
    if (answer.kind === "reject_error") {
      call.reject(new ErrorType(answer.text));
      return;
    }
    let value;
    try {
      value = parseJson(answer.text);
    } catch {
      call.reject(new ErrorType("the answer of " + call.command + " is not valid JSON"));
      return;
    }
    if (answer.kind === "resolve") {
      call.resolve(value);
    } else {
      call.reject(value);
    }
  });

  function invoke(command, args = {}) {
    return new Promise((resolve, reject) => {
      const id = ++lastId;
      const detail = stringifyJson({ id, command, args });
      pending.set(id, { command, resolve, reject });
      dispatch.call(document, new CustomEventType(CALL_EVENT, { detail }));
    });
  }

  Object.defineProperty(window, "pemviraDesktop", {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
