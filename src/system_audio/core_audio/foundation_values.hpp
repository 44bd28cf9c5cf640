// The Foundation objects that Core Audio takes: the aggregate description as an NSDictionary
// (strings as NSString, numbers as NSNumber numberWithInt:, lists as NSArray of NSDictionary),
// and text as NSString.
// Objective-C++ (ARC): include from .mm files only, and before any Core Audio header (which
// defines the aggregate keys as macros of the same names as the boundary's constants).
#pragma once

#include "system_audio/audio_system.hpp"

#import <Foundation/Foundation.h>

#include <string_view>

namespace pemvira::audio::core_audio {

// nil when `text` is not valid UTF-8.
NSString* foundation_string(std::string_view text);

// Keys set in the description's order (a later duplicate key replaces the earlier value). nil when
// a key or a string is not valid UTF-8.
NSDictionary* foundation_dictionary(const Dictionary& description);

}  // namespace pemvira::audio::core_audio
