// Link clicks meant for a new window (target "_blank", or Control / Shift held) open in the
// default browser instead: the click is cancelled and the opener is asked to show the address.
// Runs at document start in the top frame of every page of the window.
(() => {
  "use strict";

  const BROWSER_SCHEMES = new Set(["http:", "https:", "mailto:", "tel:"]);

  // The nearest <a> or <area> along the event's path (shadow trees included).
  function nearestLink(event) {
    for (const node of event.composedPath()) {
      if (node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) {
        return node;
      }
    }
    return null;
  }

  function schemeOf(address) {
    try {
      return new URL(address).protocol;
    } catch {
      return null;
    }
  }

  function onClick(event) {
    // Registered on the window in the bubbling phase, so the page's own handlers ran first and a
    // click they cancelled is left alone.
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) {
      return;
    }
    const link = nearestLink(event);
    if (link === null || !link.hasAttribute("href")) {
      return;
    }
    const address = link.href;
    if (address === "") {
      return;
    }
    if (!(link.target === "_blank" || event.ctrlKey || event.shiftKey)) {
      return;
    }
    if (!BROWSER_SCHEMES.has(schemeOf(address))) {
      return;
    }
    event.preventDefault();
    const bridge = window.pemviraDesktop;
    if (bridge && typeof bridge.invoke === "function") {
      // The permission check may refuse the call; the click stays cancelled either way.
      bridge.invoke("opener|open_url", { url: address }).catch(() => {});
    }
  }

  window.addEventListener("click", onClick);
})();
