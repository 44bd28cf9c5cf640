// Semantic versions (semver.org 2.0.0): MAJOR.MINOR.PATCH[-PRE.RELEASE][+BUILD.META].
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace pemvira::shell {

// Starts as 0.0.0. Only parse checks the identifiers; fields filled by hand are written out as
// they are.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after '-'
  std::vector<std::string> build;        // dot-separated identifiers after '+'

  static std::expected<SemVer, std::string> parse(std::string_view text);
  std::string to_string() const;

  // Compares build data too, so "1.0.0+a" and "1.0.0+b" differ; it defines no order.
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

}  // namespace pemvira::shell
