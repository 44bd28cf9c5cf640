#include "shell/cocoa/foundation_text.hpp"

namespace pemvira::shell::cocoa {

NSString* ns_text(std::string_view text) {
  return [[NSString alloc] initWithBytes:(text.empty() ? "" : text.data())
                                  length:text.size()
                                encoding:NSUTF8StringEncoding];
}

std::string utf8_text(NSString* text) {
  // The bytes belong to `text`, which the caller keeps alive for the whole call; they are copied
  // before it returns.
  const char* bytes = text != nil ? [text UTF8String] : nullptr;
  return bytes != nullptr ? std::string(bytes) : std::string();
}

}  // namespace pemvira::shell::cocoa
