// The basic URL parser: a state machine over the input bytes (UTF-8), filling a Url record.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "web/url.hpp"

namespace pemvira::web {

class UrlParser {
 public:
  enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
  };

  // A new URL from `input`, resolved against `base` when given.
  static std::expected<Url, UrlError> parse(std::string_view input, const Url* base);
  // Parses `input` into the (emptied) path of `url`, as the pathname setter does.
  static void parse_path(Url& url, std::string_view input);

 private:
  UrlParser(std::string_view input, const Url* base, Url& url, std::optional<State> state_override);

  // nullptr on success, else the reason of the failure.
  const char* run();

  void set_scheme(std::string_view scheme);
  void shorten_path();
  std::string_view remaining() const;
  const char* finish_host(std::string_view text);

  std::string_view input_;
  const Url* base_;
  Url& url_;
  std::optional<State> override_;
  State state_;
  std::ptrdiff_t p_ = 0;
  std::string buffer_;
  bool special_ = false;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

}  // namespace pemvira::web
