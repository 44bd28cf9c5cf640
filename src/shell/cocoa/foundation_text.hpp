// Text between the shell's UTF-8 strings and Foundation's NSString.
// Objective-C++ (ARC): include from .mm files only.
#pragma once

#import <Foundation/Foundation.h>

#include <string>
#include <string_view>

namespace pemvira::shell::cocoa {

// nil when `text` is not valid UTF-8.
NSString* ns_text(std::string_view text);

// "" for nil.
std::string utf8_text(NSString* text);

}  // namespace pemvira::shell::cocoa
