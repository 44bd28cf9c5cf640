#include "shell/media_capture.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "web/url.hpp"

namespace pemvira::shell {
namespace {

bool ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && ascii_space(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && ascii_space(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

bool equals_ignoring_case(std::string_view text, std::string_view other) {
  return text.size() == other.size() && starts_with_ignoring_case(text, other);
}

// The allowlist that follows the feature name of a capture directive, or nothing when the
// directive is about another feature.
std::optional<std::string_view> capture_allowlist(std::string_view directive) {
  directive = trimmed(directive);
  for (const std::string_view feature :
       {std::string_view("microphone"), std::string_view("camera")}) {
    if (starts_with_ignoring_case(directive, feature)) {
      std::string_view rest = directive.substr(feature.size());
      if (rest.starts_with(':')) {
        rest.remove_prefix(1);  // the older "feature:" form, which WebKit still reads
      }
      return trimmed(rest);
    }
  }
  if (directive == "*" || (directive.starts_with('*') && ascii_space(directive[1]))) {
    return trimmed(directive.substr(1));
  }
  return std::nullopt;
}

// Whether an allowlist can take in a document of another origin than the page's own.
bool admits_another_origin(std::string_view allowlist, std::string_view app_origin) {
  if (allowlist.empty()) {
    return true;  // the frame's own origin ('src')
  }
  while (!allowlist.empty()) {
    const auto end = std::find_if(allowlist.begin(), allowlist.end(), ascii_space);
    const std::string_view token =
        allowlist.substr(0, static_cast<std::size_t>(end - allowlist.begin()));
    allowlist = trimmed(allowlist.substr(token.size()));
    if (token == "*" || equals_ignoring_case(token, "'src'")) {
      return true;
    }
    if (equals_ignoring_case(token, "'none'")) {
      return false;  // WebKit stops reading the list here: nothing is allowed
    }
    if (equals_ignoring_case(token, "'self'")) {
      continue;  // the page's own origin
    }
    const auto url = web::Url::parse(token);
    if (url && url->origin() != "null" && !of_app_origin(token, app_origin)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool of_app_origin(std::string_view document, std::string_view app_origin) {
  const auto url = web::Url::parse(document);
  const auto app = web::Url::parse(app_origin);
  return url && app && web::same_origin(*url, *app);
}

bool media_capture_granted(MediaSource source, std::string_view document,
                           std::string_view app_origin) {
  return source == MediaSource::microphone_or_camera && of_app_origin(document, app_origin);
}

bool delegates_media_capture(std::string_view allow, std::string_view app_origin) {
  while (true) {
    const std::size_t end = allow.find(';');
    const auto allowlist = capture_allowlist(allow.substr(0, end));
    if (allowlist && admits_another_origin(*allowlist, app_origin)) {
      return true;
    }
    if (end == std::string_view::npos) {
      return false;
    }
    allow.remove_prefix(end + 1);
  }
}

}  // namespace pemvira::shell
