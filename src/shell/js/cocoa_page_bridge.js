// window.pemviraDesktop.invoke(command, args) for the page. Runs at document start in the top frame
// of the page's own world. Each call goes to the native message handler, whose promise settles with
// one string: a kind letter, then the text. Which document is calling is known to the native side
// from WebKit's own record of the posting frame, so the message carries only the command and its
// arguments.
(() => {
  "use strict";

  // Taken now, before any script of the page can replace them.
  const handler = window.webkit.messageHandlers.pemviraDesktopBridge;
  const post = handler.postMessage.bind(handler);
  const parseJson = JSON.parse;
  const stringifyJson = JSON.stringify;
  const ErrorType = Error;
  const PromiseType = Promise;
  const toText = String;

  function settle(reply, command, resolve, reject) {
    const text = toText(reply);
    const kind = text.charAt(0);
    const body = text.slice(1);
    if (kind === "e") {
      reject(new ErrorType(body));
      return;
    }
    if (kind !== "r" && kind !== "v") {
      reject(new ErrorType("the desktop shell gave no answer"));
      return;
    }
    let value;
    try {
      value = parseJson(body);
    } catch {
      reject(new ErrorType("the answer of " + command + " is not valid JSON"));
      return;
    }
    if (kind === "r") {
      resolve(value);
    } else {
      reject(value);
    }
  }

  function invoke(command, args = {}) {
    return new PromiseType((resolve, reject) => {
      if (typeof command !== "string") {
        reject(new ErrorType("the command name must be a string"));
        return;
      }
      const message = { command, arguments: stringifyJson(args === undefined ? {} : args) };
      post(message).then(
        (reply) => settle(reply, command, resolve, reject),
        (error) => reject(new ErrorType(toText(error && error.message ? error.message : error))),
      );
    });
  }

  Object.defineProperty(window, "pemviraDesktop", {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
