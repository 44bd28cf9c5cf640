/*
 * Parses URL text into a Url with a state machine that reads one position at a time, where a state
 * may step back so that the next state sees the same byte. Text gathers in buffer_ until a
 * delimiter shows what it was; then it is checked or escaped and stored in the Url. A base URL
 * supplies the parts that a relative reference leaves out. The same machine can start at the path
 * for an existing Url, in which case '?' and '#' are ordinary path bytes. Failures come back as
 * short reasons, with a null pointer meaning success.
 */
#include "web/url_parser.hpp"

#include <algorithm>
#include <array>

#include "web/url_host.hpp"
#include "web/url_percent_encode.hpp"
#include "web/url_scheme.hpp"

namespace pemvira::web {
namespace {

using detail::append_encoded;
using detail::EncodeSet;

// Lies outside the byte range, so the states can treat the end of input as one more symbol;
// is_alpha and is_digit are both false for it.
constexpr int kEof = -1;

bool is_alpha(int c) {
  // Setting bit 0x20 maps upper case onto lower case, so one range test covers both. kEof stays -1
  // and fails it.
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
char to_lower(int c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
}
bool is_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) {
    return false;
  }
  // The drive letter must be a whole segment: "C|/x" and "C:" match, "C:x" does not.
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool is_single_dot(std::string_view s) {
  // The escaped forms "%2e" and "%2E" count as a dot too, so escaping does not keep a dot segment
  // in the path.
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}
bool is_double_dot(std::string_view s) {
  auto dot = [](std::string_view part) { return is_single_dot(part); };
  // Lengths 2, 4 and 6 are the plain pair, one dot escaped on either side, and both escaped.
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (s[0] == '.' && dot(s.substr(1))) || (dot(s.substr(0, 3)) && s[3] == '.');
    case 6:
      return dot(s.substr(0, 3)) && dot(s.substr(3));
    default:
      return false;
  }
}

// Drops tabs and newlines; keeps the view when there are none.
std::string_view without_tabs_and_newlines(std::string_view input, std::string& storage) {
  if (std::none_of(input.begin(), input.end(), is_tab_or_newline)) {
    return input;
  }
  storage.reserve(input.size());
  for (const char c : input) {
    if (!is_tab_or_newline(c)) {
      storage.push_back(c);
    }
  }
  // The returned view points into `storage`, which must outlive it.
  return storage;
}

// A set of bytes that end a run of ordinary input.
class Stops {
 public:
  constexpr explicit Stops(std::string_view bytes) {
    for (const char c : bytes) {
      in_[static_cast<unsigned char>(c)] = true;
    }
  }
  constexpr bool contains(char c) const { return in_[static_cast<unsigned char>(c)]; }

 private:
  std::array<bool, 256> in_{};
};

// Bytes at which a state of run() must stop and decide. The special variants add '\\', which
// special schemes treat like '/'; the override variants leave out '?' and '#'.
constexpr Stops kAuthoritySpecial("@/?#\\");
constexpr Stops kAuthority("@/?#");
constexpr Stops kHostSpecial(":/?#[]\\");
constexpr Stops kHost(":/?#[]");
constexpr Stops kPathSpecial("/?#\\");
constexpr Stops kPath("/?#");
constexpr Stops kPathSpecialOverride("/\\");
constexpr Stops kPathOverride("/");
constexpr Stops kQuery("#");

// End of the run of bytes after `from` that are not in `stops` (the input's end if none); the
// byte at `from` belongs to the run.
std::size_t run_end(std::string_view input, std::size_t from, const Stops& stops) {
  // Starting one past `from` guarantees progress and lets a caller pass a byte that is itself a
  // stop, such as the ':' inside "[::1]".
  std::size_t i = from + 1;
  while (i < input.size() && !stops.contains(input[i])) {
    ++i;
  }
  return i;
}

}  // namespace

// The unsigned casts in the trimming loops matter: where char is signed, bytes from 0x80 up would
// be negative and be trimmed as controls. On failure the partly filled Url is dropped.
std::expected<Url, UrlError> UrlParser::parse(std::string_view input, const Url* base) {
  // Leading and trailing C0 controls and spaces are not part of the URL.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
    input.remove_prefix(1);
  }
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
    input.remove_suffix(1);
  }
  std::string storage;
  input = without_tabs_and_newlines(input, storage);

  Url url;
  UrlParser parser(input, base, url, std::nullopt);
  if (const char* failure = parser.run()) {
    return std::unexpected(UrlError{std::string("invalid URL: ") + failure});
  }
  return url;
}

// Replaces the path of an existing Url. The scheme must already be set, since it decides whether
// '\\' separates segments. Unlike parse(), this does not trim spaces at the ends.
void UrlParser::parse_path(Url& url, std::string_view input) {
  std::string storage;
  input = without_tabs_and_newlines(input, storage);
  url.path_.clear();
  UrlParser parser(input, nullptr, url, State::path_start);
  parser.run();  // the path states do not fail
}

// Keeps a view of the input and a reference to the Url, so both must outlive the parser. An
// override sets the starting state and also stays in force as a flag that the states test.
UrlParser::UrlParser(std::string_view input, const Url* base, Url& url,
                     std::optional<State> state_override)
    : input_(input),
      base_(base),
      url_(url),
      override_(state_override),
      state_(state_override.value_or(State::scheme_start)),
      special_(detail::is_special_scheme(url.scheme_)) {}

// Use this instead of writing scheme_ directly: special_ caches a property of the scheme and has
// to change with it.
void UrlParser::set_scheme(std::string_view scheme) {
  url_.scheme_.assign(scheme);
  special_ = detail::is_special_scheme(scheme);
}

void UrlParser::shorten_path() {
  auto& path = url_.path_;
  // The drive of a file URL is not removed, so ".." applied to the path "C:" leaves "C:". On an
  // empty path the call does nothing.
  if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
    return;
  }
  if (!path.empty()) {
    path.pop_back();
  }
}

std::string_view UrlParser::remaining() const {
  // At the end of input p_ + 1 is past the size, where substr would throw, so an empty view is
  // returned instead.
  const auto next = static_cast<std::size_t>(p_ + 1);
  return next <= input_.size() ? input_.substr(next) : std::string_view{};
}

const char* UrlParser::finish_host(std::string_view text) {
  // The host kind follows the scheme, so special_ must be settled before this runs. On failure
  // host_ keeps its former value.
  auto host = detail::parse_host(text, !special_);
  if (!host) {
    return host.error();
  }
  url_.host_ = std::move(*host);
  return nullptr;
}

// p_ is signed because states move it back, even to -1, and count on the loop's ++p_. A plain --p_
// hands the current byte, or kEof, to the next state; ++p_ in a state swallows one byte of
// lookahead.
const char* UrlParser::run() {
  const auto n = static_cast<std::ptrdiff_t>(input_.size());
  for (p_ = 0;; ++p_) {
    const int c = p_ < n ? static_cast<unsigned char>(input_[static_cast<std::size_t>(p_)]) : kEof;
    switch (state_) {
      case State::scheme_start:
        if (is_alpha(c)) {
          buffer_.push_back(to_lower(c));
          state_ = State::scheme;
        } else {
          state_ = State::no_scheme;
          --p_;
        }
        break;

      case State::scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_.push_back(to_lower(c));
        } else if (c == ':') {
          set_scheme(buffer_);
          buffer_.clear();
          if (url_.scheme_ == "file") {
            // With the base's own scheme, "http:x" is read as relative to the base; with a
            // different special scheme it goes on to an authority.
            state_ = State::file;
          } else if (special_ && base_ != nullptr && base_->scheme_ == url_.scheme_) {
            state_ = State::special_relative_or_authority;
          } else if (special_) {
            state_ = State::special_authority_slashes;
          } else if (remaining().starts_with('/')) {
            state_ = State::path_or_authority;
            ++p_;
          } else {
            // No '/' after the colon, as in "mailto:x": the path is one opaque string, held in
            // path_[0], which the opaque_path state appends to.
            url_.opaque_path_ = true;
            url_.path_.assign(1, std::string());
            state_ = State::opaque_path;
          }
        } else {
          // Not a scheme after all: read the input again as a relative reference.
          buffer_.clear();
          state_ = State::no_scheme;
          // The loop's ++p_ makes this 0.
          p_ = -1;
        }
        break;

      case State::no_scheme:
        if (base_ == nullptr) {
          return "missing scheme";
        }
        // An opaque path has no segments to resolve against, so a fragment is the one relative
        // reference such a base accepts.
        if (base_->opaque_path_ && c != '#') {
          return "relative reference to a URL with an opaque path";
        }
        if (base_->opaque_path_) {
          set_scheme(base_->scheme_);
          url_.path_ = base_->path_;
          url_.opaque_path_ = true;
          url_.query_ = base_->query_;
          url_.fragment_.emplace();
          state_ = State::fragment;
        } else {
          // File URLs have a separate state because of drive letters and their host rules.
          state_ = base_->scheme_ != "file" ? State::relative : State::file;
          --p_;
        }
        break;

      case State::special_relative_or_authority:
        if (c == '/' && remaining().starts_with('/')) {
          state_ = State::special_authority_ignore_slashes;
          ++p_;
        } else {
          state_ = State::relative;
          --p_;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state_ = State::authority;
        } else {
          state_ = State::path;
          --p_;
        }
        break;

      case State::relative:
        // base_ is non-null here: no_scheme fails without a base, and the other way in tests for
        // one.
        set_scheme(base_->scheme_);
        if (c == '/' || (special_ && c == '\\')) {
          state_ = State::relative_slash;
        } else {
          url_.username_ = base_->username_;
          url_.password_ = base_->password_;
          url_.host_ = base_->host_;
          url_.port_ = base_->port_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_.emplace();
            state_ = State::query;
          } else if (c == '#') {
            url_.fragment_.emplace();
            state_ = State::fragment;
          } else if (c != kEof) {
            // At the end of input the base's path and query are both kept. Otherwise the reference
            // replaces the last segment: "c" against "/a/b?q" shortens the path to "/a" and then
            // gives "/a/c" with no query.
            url_.query_.reset();
            shorten_path();
            state_ = State::path;
            --p_;
          }
        }
        break;

      case State::relative_slash:
        if (special_ && (c == '/' || c == '\\')) {
          state_ = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state_ = State::authority;
        } else {
          // A reference such as "/x" keeps the base's authority but takes nothing from its path or
          // query.
          url_.username_ = base_->username_;
          url_.password_ = base_->password_;
          url_.host_ = base_->host_;
          url_.port_ = base_->port_;
          state_ = State::path;
          --p_;
        }
        break;

      case State::special_authority_slashes:
        state_ = State::special_authority_ignore_slashes;
        if (c == '/' && remaining().starts_with('/')) {
          ++p_;
        } else {
          --p_;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state_ = State::authority;
          --p_;
        }
        break;

      case State::authority:
        if (c == '@') {
          // Everything up to the last '@' is user information; earlier '@'s become "%40".
          if (at_sign_seen_) {
            (password_token_seen_ ? url_.password_ : url_.username_).append("%40");
          }
          // For "a@b@c" the first '@' stores "a", the second appends "%40" and "b", so the user
          // name is "a%40b" and the host text is "c".
          at_sign_seen_ = true;
          for (const char b : buffer_) {
            // Only the first ':' separates name from password; later ones are data and go through
            // the encoder.
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            append_encoded(password_token_seen_ ? url_.password_ : url_.username_,
                           static_cast<unsigned char>(b), EncodeSet::userinfo);
          }
          buffer_.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          if (at_sign_seen_ && buffer_.empty()) {
            return "missing host after credentials";
          }
          // What follows the last '@' is host and port, so go back and read it again. In
          // "u:p@h:80/" the '/' is at 8 and the buffer holds four bytes; p_ becomes 3, and ++p_
          // lands on 'h'. This relies on buffer_ holding raw input bytes.
          p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = State::host;
        } else {
          const std::size_t end = run_end(input_, static_cast<std::size_t>(p_),
                                          special_ ? kAuthoritySpecial : kAuthority);
          buffer_.append(
              input_.substr(static_cast<std::size_t>(p_), end - static_cast<std::size_t>(p_)));
          p_ = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::host:
        // Inside brackets a ':' belongs to an IPv6 address and falls through to the run below;
        // outside them it starts the port.
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) {
            return "missing host";
          }
          if (const char* failure = finish_host(buffer_)) {
            return failure;
          }
          buffer_.clear();
          state_ = State::port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          --p_;
          if (special_ && buffer_.empty()) {
            return "missing host";
          }
          if (const char* failure = finish_host(buffer_)) {
            return failure;
          }
          buffer_.clear();
          state_ = State::path_start;
        } else if (c == '[' || c == ']') {
          inside_brackets_ = c == '[';
          buffer_.push_back(static_cast<char>(c));
        } else {
          const auto from = static_cast<std::size_t>(p_);
          const std::size_t end = run_end(input_, from, special_ ? kHostSpecial : kHost);
          buffer_.append(input_.substr(from, end - from));
          p_ = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::port:
        if (is_digit(c)) {
          // Leading zeros are dropped; six digits are already out of range, so stop there.
          if (buffer_ == "0") {
            buffer_.clear();
          }
          // For "00080" each "0" is replaced by the next digit until "80" remains. Six digits
          // without a leading zero are at least 100000, so dropping further ones cannot make the
          // port valid, and the value below cannot overflow.
          if (buffer_.size() < 6) {
            buffer_.push_back(static_cast<char>(c));
          }
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          if (!buffer_.empty()) {
            unsigned long value = 0;
            for (const char d : buffer_) {
              value = value * 10 + static_cast<unsigned>(d - '0');
            }
            if (value > 65535) {
              return "port out of range";
            }
            const auto port = static_cast<std::uint16_t>(value);
            // A default port is stored as no port, so URLs with and without it end up equal in
            // this field.
            if (default_port(url_.scheme_) == port) {
              url_.port_.reset();
            } else {
              url_.port_ = port;
            }
            buffer_.clear();
          }
          state_ = State::path_start;
          --p_;
        } else {
          return "invalid port";
        }
        break;

      case State::file:
        set_scheme("file");
        // A file URL has an empty host rather than none; the branches below may replace it with
        // the base's.
        url_.host_.emplace();
        if (c == '/' || c == '\\') {
          state_ = State::file_slash;
        } else if (base_ != nullptr && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_.emplace();
            state_ = State::query;
          } else if (c == '#') {
            url_.fragment_.emplace();
            state_ = State::fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            // A reference that names its own drive discards the base's path altogether instead of
            // replacing its last segment.
            if (!starts_with_windows_drive_letter(input_.substr(static_cast<std::size_t>(p_)))) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
            state_ = State::path;
            --p_;
          }
        } else {
          state_ = State::path;
          --p_;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state_ = State::file_host;
        } else {
          if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            const auto rest =
                p_ < n ? input_.substr(static_cast<std::size_t>(p_)) : std::string_view{};
            if (!starts_with_windows_drive_letter(rest) && !base_->path_.empty() &&
                is_normalized_windows_drive_letter(base_->path_[0])) {
              url_.path_.push_back(base_->path_[0]);
            }
          }
          state_ = State::path;
          --p_;
        }
        break;

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p_;
          // buffer_ is deliberately not cleared on this branch: the path state finds "C|" in it,
          // sees the same delimiter again and stores the segment as "C:".
          if (!override_ && is_windows_drive_letter(buffer_)) {
            // "file://C|/..." names a drive, not a host; the buffer becomes the first segment.
            state_ = State::path;
          } else if (buffer_.empty()) {
            url_.host_.emplace();
            state_ = State::path_start;
          } else {
            if (const char* failure = finish_host(buffer_)) {
              return failure;
            }
            if (url_.host_ == "localhost") {
              url_.host_.emplace();
            }
            buffer_.clear();
            state_ = State::path_start;
          }
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        break;

      case State::path_start:
        if (special_) {
          state_ = State::path;
          if (c != '/' && c != '\\') {
            --p_;
          }
        } else if (!override_ && c == '?') {
          url_.query_.emplace();
          state_ = State::query;
        } else if (!override_ && c == '#') {
          url_.fragment_.emplace();
          state_ = State::fragment;
        } else if (c != kEof) {
          state_ = State::path;
          if (c != '/') {
            --p_;
          }
        } else if (override_ && !url_.host_) {
          // Keeps an empty path distinct from no segments when parse_path runs on a URL without a
          // host.
          url_.path_.emplace_back();
        }
        break;

      case State::path: {
        const bool slash = c == '/' || (special_ && c == '\\');
        if (c == kEof || slash || (!override_ && (c == '?' || c == '#'))) {
          if (is_double_dot(buffer_)) {
            shorten_path();
            // A dot segment at the end leaves a trailing slash: "/a/b/.." shortens to "a" and adds
            // an empty segment, giving "/a/". Before a slash nothing is added, as the next segment
            // follows.
            if (!slash) {
              url_.path_.emplace_back();
            }
          } else if (is_single_dot(buffer_)) {
            if (!slash) {
              url_.path_.emplace_back();
            }
          } else {
            // Only the first segment can be a drive. Rewriting '|' to ':' gives the normalised
            // form that shorten_path looks for.
            if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) {
              buffer_[1] = ':';
            }
            if (url_.path_.capacity() == 0) {
              url_.path_.reserve(4);
            }
            url_.path_.push_back(buffer_);
          }
          buffer_.clear();
          if (c == '?') {
            url_.query_.emplace();
            state_ = State::query;
          } else if (c == '#') {
            url_.fragment_.emplace();
            state_ = State::fragment;
          }
        } else {
          const auto from = static_cast<std::size_t>(p_);
          const std::size_t end =
              run_end(input_, from,
                      special_ ? (override_ ? kPathSpecialOverride : kPathSpecial)
                               : (override_ ? kPathOverride : kPath));
          // Segments are escaped as they are collected, so the push above stores finished text.
          append_encoded(buffer_, input_.substr(from, end - from), EncodeSet::path);
          p_ = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;
      }

      case State::opaque_path:
        if (c == '?') {
          url_.query_.emplace();
          state_ = State::query;
        } else if (c == '#') {
          url_.fragment_.emplace();
          state_ = State::fragment;
        } else if (c == ' ') {
          // A space right before the query or fragment would be lost to trimming when the
          // serialisation is parsed again.
          const auto rest = remaining();
          url_.path_[0].append(rest.starts_with('?') || rest.starts_with('#') ? "%20" : " ");
        } else if (c != kEof) {
          // One byte at a time, because a space needs the lookahead handled above.
          append_encoded(url_.path_[0], static_cast<unsigned char>(c), EncodeSet::c0_control);
        }
        break;

      case State::query:
        if (!override_ && c == '#') {
          url_.fragment_.emplace();
          state_ = State::fragment;
        } else if (c != kEof) {
          const auto from = static_cast<std::size_t>(p_);
          // Under an override '#' does not end the query, so the run takes the whole rest of the
          // input.
          const std::size_t end = override_ ? input_.size() : run_end(input_, from, kQuery);
          append_encoded(*url_.query_, input_.substr(from, end - from),
                         special_ ? EncodeSet::special_query : EncodeSet::query);
          p_ = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::fragment:
        if (c != kEof) {
          // Nothing ends a fragment, so the rest is taken at once, including further '#' bytes. p_
          // then sits on the last byte, and the next pass ends at kEof.
          append_encoded(*url_.fragment_, input_.substr(static_cast<std::size_t>(p_)),
                         EncodeSet::fragment);
          p_ = n - 1;
        }
        break;
    }
    // True once a state has handled kEof without stepping back. A state that did step back leaves
    // p_ below n, so its successor still gets to see the end.
    if (p_ >= n) {
      return nullptr;
    }
  }
}

}  // namespace pemvira::web
