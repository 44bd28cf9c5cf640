// The link-click interception script in a minimal stand-in for a page: which clicks are cancelled
// and sent to the opener, and which are left to the page. Usage: node this.mjs link_interception.js
import { readFileSync } from "node:fs";
import vm from "node:vm";
import assert from "node:assert/strict";

class Element {
  constructor(attributes = {}) {
    this.attributes = attributes;
  }
  hasAttribute(name) {
    return Object.hasOwn(this.attributes, name);
  }
  get target() {
    return this.attributes.target ?? "";
  }
  // Like the DOM: the address resolved against the page, or the raw text when it does not parse.
  get href() {
    if (!this.hasAttribute("href")) return "";
    try {
      return new URL(this.attributes.href, "https://app.example/meetings/").href;
    } catch {
      return this.attributes.href;
    }
  }
}
class HTMLAnchorElement extends Element {}
class HTMLAreaElement extends Element {}
class HTMLSpanElement extends Element {}

function page() {
  const listeners = [];
  const calls = [];
  const window = {
    addEventListener(type, listener) {
      assert.equal(type, "click");
      listeners.push(listener);
    },
    pemviraDesktop: {
      invoke(command, args) {
        calls.push([command, args]);
        return Promise.reject(new Error("refused"));
      },
    },
  };
  const context = vm.createContext({ window, URL, HTMLAnchorElement, HTMLAreaElement });
  vm.runInContext(readFileSync(process.argv[2], "utf8"), context);
  assert.equal(listeners.length, 1);
  return {
    calls,
    click(path, init = {}) {
      const event = {
        button: 0, metaKey: false, altKey: false, ctrlKey: false, shiftKey: false,
        defaultPrevented: false, ...init,
        composedPath: () => path,
        preventDefault() { this.defaultPrevented = true; },
      };
      listeners[0](event);
      return event.defaultPrevented;
    },
  };
}

const a = (attributes) => new HTMLAnchorElement(attributes);
const blank = (href) => a({ href, target: "_blank" });

const cases = [
  // [what, path, event init, expected URL sent to the opener or null]
  ["target _blank", [blank("https://docs.example/a")], {}, "https://docs.example/a"],
  ["relative address resolved", [blank("/help")], {}, "https://app.example/help"],
  ["Control held", [a({ href: "https://x.example/" })], { ctrlKey: true }, "https://x.example/"],
  ["Shift held", [a({ href: "http://x.example/" })], { shiftKey: true }, "http://x.example/"],
  ["mailto", [blank("mailto:a@example.com")], {}, "mailto:a@example.com"],
  ["tel", [blank("tel:+81-3-0000-0000")], {}, "tel:+81-3-0000-0000"],
  ["area element", [new HTMLAreaElement({ href: "https://m.example/", target: "_blank" })], {},
   "https://m.example/"],
  ["click inside the link", [new HTMLSpanElement(), blank("https://in.example/")], {},
   "https://in.example/"],
  ["nearest link wins", [a({ href: "https://near.example/" }), blank("https://far.example/")], {},
   null],
  ["plain link", [a({ href: "https://x.example/" })], {}, null],
  ["Command held", [blank("https://x.example/")], { metaKey: true }, null],
  ["Option held", [blank("https://x.example/")], { altKey: true }, null],
  ["middle button", [blank("https://x.example/")], { button: 1 }, null],
  ["already cancelled", [blank("https://x.example/")], { defaultPrevented: true }, null],
  ["no address", [a({ target: "_blank" })], {}, null],
  ["empty address resolves to the page", [blank("")], {}, "https://app.example/meetings/"],
  ["javascript scheme", [blank("javascript:alert(1)")], {}, null],
  ["other scheme", [blank("ftp://files.example/")], {}, null],
  ["custom scheme", [blank("pemvira://callback?code=1")], {}, null],
  ["no link", [new HTMLSpanElement()], {}, null],
];

let failures = 0;
for (const [what, path, init, expected] of cases) {
  const p = page();
  const cancelled = p.click(path, init);
  try {
    if (expected === null) {
      assert.equal(JSON.stringify(p.calls), "[]", what);
      assert.equal(cancelled, init.defaultPrevented ?? false, what);
    } else {
      // The arguments come from the script's own realm: compare them as JSON.
      assert.equal(JSON.stringify(p.calls), JSON.stringify([["opener|open_url", { url: expected }]]),
                   what);
      assert.equal(cancelled, true, what);
    }
  } catch (error) {
    failures++;
    console.error(`FAIL ${what}: ${error.message}`);
  }
}
// Let the refused invocations settle: none may surface as an unhandled rejection.
await new Promise((resolve) => setTimeout(resolve, 0));
console.log(`${cases.length - failures}/${cases.length} cases passed`);
process.exit(failures === 0 ? 0 : 1);
