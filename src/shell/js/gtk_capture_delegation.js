// Body of a function called in the top frame, in the relay's script world, while the engine waits
// for the answer to a microphone or camera request it does not say the frame of. The engine itself
// refuses a frame of another origin that the page did not delegate capture to, so the request can
// only be another origin's if one of the page's frames holds such a document and its element
// delegates capture with an `allow` attribute. Answers the top document's address and the `allow`
// values of the frame elements, in the top document and in every frame of its own origin (open
// shadow trees included), whose document it cannot reach: another origin's, or an opaque one.
// The values are joined by ";", so that the shell reads them as one list of directives.
const FRAMES = new Set(["iframe", "frame", "object", "embed"]);
const allow = [];
const roots = [document];
while (roots.length > 0) {
  const root = roots.pop();
  for (const element of root.querySelectorAll("*")) {
    if (element.shadowRoot) {
      roots.push(element.shadowRoot);
    }
    if (!FRAMES.has(element.localName)) {
      continue;
    }
    let inner = null;
    try {
      inner = element.contentDocument;
    } catch (e) {
      inner = null;
    }
    if (inner) {
      roots.push(inner);
    } else if (element.hasAttribute("allow")) {
      allow.push(element.getAttribute("allow"));
    }
  }
}
return { document: location.href, allow: allow.join(";") };
