// WHATWG URL Standard: the basic URL parser, the serialiser, the getters, and the few edits the
// application makes (replace the path, append a form-urlencoded pair to the query).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemvira::web {

struct UrlError {
  std::string message;  // English, for diagnostics ("invalid URL: missing scheme", ...)
};

class Url {
 public:
  // Parses `input` as an absolute URL, or relative to `base` when one is given.
  static std::expected<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);
  // Parses `base` first; a base that does not parse fails the whole call.
  static std::expected<Url, UrlError> parse(std::string_view input, std::string_view base);

  // The getters of the URL Standard's API, with their exact results.
  std::string href() const;
  std::string origin() const;    // ASCII serialisation, "null" for opaque origins
  std::string protocol() const;  // scheme followed by ':'
  std::string username() const;
  std::string password() const;
  std::string host() const;  // hostname plus ":port" when a port is set
  std::string hostname() const;
  std::string port() const;  // "" when no explicit port
  std::string pathname() const;
  std::string search() const;  // "" or "?query"
  std::string hash() const;    // "" or "#fragment"

  // Components as the standard's URL record holds them.
  const std::string& scheme() const { return scheme_; }
  bool is_special() const;
  const std::optional<std::string>& serialized_host() const { return host_; }  // absent: null host
  std::optional<std::uint16_t> explicit_port() const { return port_; }
  // The explicit port, else the scheme's default port (443 for https, 80 for http, ...).
  std::optional<std::uint16_t> effective_port() const;
  const std::optional<std::string>& query() const { return query_; }        // without the '?'
  const std::optional<std::string>& fragment() const { return fragment_; }  // without the '#'
  bool has_opaque_path() const { return opaque_path_; }

  // The pathname setter of the standard (no effect on a URL with an opaque path).
  void set_pathname(std::string_view path);
  // Appends "name=value", form-urlencoded, after the existing query text (which stays byte for
  // byte); '&' separates it from a non-empty query, '?' is added when there was none.
  void append_query_pair(std::string_view name, std::string_view value);

  friend bool operator==(const Url&, const Url&) = default;

 private:
  friend class UrlParser;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;  // segments; one entry holding the whole path when opaque
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Default port of a special scheme ("http" 80, "https" 443, "ws" 80, "wss" 443, "ftp" 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Whether both URLs have the same (scheme, host, port) origin. An opaque origin ("null") is
// never the same as another URL's origin.
bool same_origin(const Url& a, const Url& b);

// application/x-www-form-urlencoded
using FormPair = std::pair<std::string, std::string>;
std::vector<FormPair> parse_form_urlencoded(std::string_view query);
// "name=value" with each side serialised (space as '+', *-._ and alphanumerics kept, else %XX).
std::string serialize_form_pair(std::string_view name, std::string_view value);

}  // namespace pemvira::web
