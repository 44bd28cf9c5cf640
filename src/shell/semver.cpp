/*
 * Reads a version from text and writes it back. SemVer::parse cuts the optional parts off from the
 * right, build first and then pre-release, and what is left must be exactly three numbers. The
 * helpers return bare reasons, to which parse adds the version text. Since leading zeros in
 * numbers are refused, to_string gives back the text that parse accepted.
 */
#include "shell/semver.hpp"

namespace pemvira::shell {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Accepts "0" but not "" or "01"; `what` names the field in the error.
std::expected<std::uint64_t, std::string> parse_number(std::string_view text,
                                                       std::string_view what) {
  if (text.empty())
    return std::unexpected(std::string(what) + " is missing");
  if (text.size() > 1 && text[0] == '0') {
    return std::unexpected(std::string(what) + " has a leading zero");
  }
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c))
      return std::unexpected(std::string(what) + " is not a number");
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as unsigned overflow would wrap silently. With
    // 1844674407370955161 read so far, a next digit 5 gives exactly UINT64_MAX and passes; for 6
    // the bound is 1844674407370955160, so it fails.
    if (value > (UINT64_MAX - digit) / 10) {
      return std::unexpected(std::string(what) + " is too large");
    }
    value = value * 10 + digit;
  }
  return value;
}

// Dot-separated identifiers; numeric pre-release identifiers carry no leading zero.
std::expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view text,
                                                                       bool pre_release) {
  // Every pass takes the text up to the next dot: "rc.1" gives "rc", then "1". An empty text, a
  // doubled dot or a dot at the end leaves an empty item and fails.
  std::vector<std::string> out;
  while (true) {
    const auto dot = text.find('.');
    const std::string_view item = text.substr(0, dot);
    if (item.empty())
      return std::unexpected(std::string("an empty identifier"));
    bool numeric = true;
    for (char c : item) {
      if (!is_identifier_char(c)) {
        return std::unexpected("the identifier '" + std::string(item) + "' has a bad character");
      }
      numeric = numeric && is_digit(c);
    }
    // "01" is refused here in a pre-release but kept in build data; "0a" passes in both, as it is
    // not numeric.
    if (pre_release && numeric && item.size() > 1 && item[0] == '0') {
      return std::unexpected("the identifier '" + std::string(item) + "' has a leading zero");
    }
    out.emplace_back(item);
    if (dot == std::string_view::npos)
      break;
    text.remove_prefix(dot + 1);
  }
  return out;
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty())
      out += '.';
    out += item;
  }
  return out;
}

}  // namespace

std::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
  const auto fail = [&](const std::string& why) {
    return std::unexpected("invalid version '" + std::string(text) + "': " + why);
  };
  std::string_view rest = text;
  SemVer version;
  // The build goes first because it may hold hyphens itself: in "1.2.3+a-b" a search for '-' would
  // otherwise find a pre-release "b".
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    auto build = parse_identifiers(rest.substr(plus + 1), false);
    if (!build)
      return fail(build.error());
    version.build = std::move(*build);
    rest = rest.substr(0, plus);
  }
  // The first hyphen separates, so later ones belong to the pre-release: "1.0.0-x-y" gives "x-y".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    auto pre = parse_identifiers(rest.substr(dash + 1), true);
    if (!pre)
      return fail(pre.error());
    version.pre_release = std::move(*pre);
    rest = rest.substr(0, dash);
  }
  std::uint64_t* const fields[3] = {&version.major, &version.minor, &version.patch};
  const char* const names[3] = {"the major version", "the minor version", "the patch version"};
  for (int i = 0; i < 3; ++i) {
    const auto dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) {
      return fail("expected MAJOR.MINOR.PATCH");
    }
    auto number = parse_number(rest.substr(0, dot), names[i]);
    if (!number)
      return fail(number.error());
    *fields[i] = *number;
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view();
  }
  return version;
}

std::string SemVer::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // Appended piece by piece: GCC 12 at -O2 and above reports a false -Wrestrict overlap for
  // `"-" + std::string&&` (GCC bug 105329).
  if (!pre_release.empty()) {
    out += '-';
    out += join(pre_release);
  }
  if (!build.empty()) {
    out += '+';
    out += join(build);
  }
  return out;
}

}  // namespace pemvira::shell
