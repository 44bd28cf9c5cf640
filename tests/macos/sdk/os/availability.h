// Stand-in (see ../README.md): the availability macros of the SDK, as Apple documents their use
// ("Marking API availability in Objective-C"): API_AVAILABLE(macos(14.2)),
// API_DEPRECATED("message", macos(10.0, 14.0)) and API_TO_BE_DEPRECATED. Each becomes clang's
// availability attribute, so a call newer than the target, or deprecated for it, is diagnosed.
#pragma once

// A version that no system has reached yet: "to be deprecated" warns nowhere.
#define API_TO_BE_DEPRECATED 100000

#define __PEMVIRA_AVAILABLE_macos(version) availability(macos, introduced = version)
#define __PEMVIRA_AVAILABLE_ios(version) availability(ios, introduced = version)
#define __PEMVIRA_DEPRECATED_macos(introduced_in, deprecated_in) \
  macos, introduced = introduced_in, deprecated = deprecated_in
#define __PEMVIRA_DEPRECATED_ios(introduced_in, deprecated_in) \
  ios, introduced = introduced_in, deprecated = deprecated_in

#define __PEMVIRA_PICK(_1, _2, name, ...) name
#define __PEMVIRA_AVAILABLE1(a) __attribute__((__PEMVIRA_AVAILABLE_##a))
#define __PEMVIRA_AVAILABLE2(a, b) __attribute__((__PEMVIRA_AVAILABLE_##a, __PEMVIRA_AVAILABLE_##b))
#define API_AVAILABLE(...) \
  __PEMVIRA_PICK(__VA_ARGS__, __PEMVIRA_AVAILABLE2, __PEMVIRA_AVAILABLE1, )(__VA_ARGS__)

#define __PEMVIRA_DEPRECATED(clause, text) __attribute__((availability(clause, message = text)))
#define API_DEPRECATED(message, a) __PEMVIRA_DEPRECATED(__PEMVIRA_DEPRECATED_##a, message)
