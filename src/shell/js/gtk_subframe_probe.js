// Body of a function called with `url` in the top frame, in the relay's script world: whether a
// frame element of the top document, or of a same-origin document below it, is about to load
// `url`. The web engine does not say which frame a navigation is for; this tells the loads of
// embedded frames apart from navigations of the page itself.
const loads = (element) =>
  element.hasAttribute("srcdoc") ? "about:srcdoc" : element.src || "about:blank";
const sameOrigin = (address) => {
  try {
    return new URL(address).origin === location.origin;
  } catch {
    return false;
  }
};
const search = (doc) => {
  for (const element of doc.querySelectorAll("iframe, frame")) {
    const address = loads(element);
    if (address === url) {
      return true;
    }
    // Only frames of this origin are looked into: the engine reports every attempt on another.
    let inner = null;
    if (sameOrigin(address)) {
      try {
        inner = element.contentDocument;
      } catch {
        inner = null;
      }
    }
    if (inner !== null && search(inner)) {
      return true;
    }
  }
  return false;
};
return search(document);
