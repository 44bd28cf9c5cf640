// Body of a function called with `url` in the top frame, in the relay's script world, while the
// engine waits for a navigation decision it does not say the frame of. Answers "top" when the top
// document itself is navigating there by a link or a form (js/gtk_top_navigations.js saw it),
// "none" when the top document holds no frame that could be navigating, "frames" otherwise. A
// wrong "frames" is harmless: the navigation gate stops a main-frame request the policy never
// approved before it leaves, and the window decides it then (navigation_gate.hpp); a right "top"
// keeps the navigation as the page made it (a form's body).
const watch = globalThis.pemviraTopNavigation;
if (watch !== undefined && watch.take(url)) {
  return "top";
}
const framed = window.length > 0 || document.querySelector("iframe, frame, object, embed") !== null;
return framed ? "frames" : "none";
