// Runs at document start in the top frame, in the relay's script world (the page cannot reach
// into it): remembers where the top document itself is about to navigate by a link activation or
// a form submission, so that the frame probe can tell these ordinary navigations from those of
// embedded frames while the engine still waits for the decision, before any request leaves.
// A script assignment to location leaves no such trace; the navigation gate covers it.
(() => {
  "use strict";

  const LIMIT = 16;
  const pending = []; // {form, address}: form submissions are compared without their query

  const withoutFragment = (address) => address.split("#", 1)[0];
  const withoutQuery = (address) => withoutFragment(address).split("?", 1)[0];

  function remember(form, address) {
    pending.push({ form, address: form ? withoutQuery(address) : withoutFragment(address) });
    if (pending.length > LIMIT) {
      pending.shift();
    }
  }

  // Whether a browsing-context name chosen by a link or form means this top document itself.
  function meansSelf(name) {
    const target = name.trim().toLowerCase();
    return target === "" || target === "_self" || target === "_top" || target === "_parent";
  }

  function baseTarget() {
    const base = document.querySelector("base[target]");
    return base === null ? "" : base.getAttribute("target");
  }

  function targetOf(element, attribute) {
    return element !== null && element.hasAttribute(attribute)
      ? element.getAttribute(attribute)
      : null;
  }

  window.addEventListener(
    "click",
    (event) => {
      for (const node of event.composedPath()) {
        if (
          (node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) &&
          node.hasAttribute("href")
        ) {
          if (meansSelf(targetOf(node, "target") ?? baseTarget())) {
            remember(false, node.href);
          }
          return;
        }
      }
    },
    true,
  );

  function submitted(form, submitter) {
    if (!(form instanceof HTMLFormElement)) {
      return;
    }
    const target = targetOf(submitter, "formtarget") ?? targetOf(form, "target") ?? baseTarget();
    if (!meansSelf(target)) {
      return;
    }
    const action =
      submitter !== null && submitter.hasAttribute("formaction") ? submitter.formAction : form.action;
    remember(true, action);
  }
  // form.submit() fires no submit event, but every submission builds its entry list (formdata).
  window.addEventListener("submit", (event) => submitted(event.target, event.submitter), true);
  window.addEventListener("formdata", (event) => submitted(event.target, null), true);

  // Read by the frame probe: whether the top document is navigating to `url`; the trace is used up.
  Object.defineProperty(globalThis, "pemviraTopNavigation", {
    value: Object.freeze({
      take(url) {
        const index = pending.findIndex(
          (entry) => entry.address === (entry.form ? withoutQuery(url) : withoutFragment(url)),
        );
        if (index < 0) {
          return false;
        }
        pending.splice(index, 1);
        return true;
      },
    }),
  });
})();
