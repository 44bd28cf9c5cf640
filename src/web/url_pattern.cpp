// URL patterns: creating one from a constructor string or from components, and matching URLs.
#include "web/url_pattern.hpp"

#include "web/url_pattern_canon.hpp"
#include "web/url_pattern_component.hpp"

namespace pemvira::web {

namespace {

using pattern::CompiledComponent;
using pattern::EncodingCallback;

// Turns pattern components into eight compiled matchers and runs a URL's components through them.
// UrlPattern::parse splits a constructor string and hands it to from_init, which merges in the
// base URL, fills gaps with "*" and compiles each component with its own canonicaliser. The result
// is shared, read-only state that exec walks in index order 0 to 7, protocol to hash, and the
// accessors use the same indexes, so the order must agree everywhere. Both test overloads are exec
// with the groups thrown away.
std::unexpected<UrlPatternError> fail(std::string message) {
  return std::unexpected(UrlPatternError{std::move(message)});
}

// Works on pattern text, so an escaped slash "\/" and a group opening with a slash "{/" count as
// absolute too. Empty input is relative.
bool is_absolute_pathname(std::string_view input) {
  if (input.empty())
    return false;
  if (input[0] == '/')
    return true;
  if (input.size() < 2)
    return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// Only the opening is examined: "[", "{[" or "\[". from_init uses the answer to choose the
// hostname callback before anything is parsed.
bool hostname_pattern_is_ipv6(std::string_view input) {
  if (input.size() < 2)
    return false;
  if (input[0] == '[')
    return true;
  return (input[0] == '{' || input[0] == '\\') && input[1] == '[';
}

// Fills the components of a pattern from the init and its base URL, without canonicalising.
std::expected<UrlPatternInit, UrlPatternError> process_pattern_init(const UrlPatternInit& init) {
  UrlPatternInit result;
  std::optional<Url> base;
  if (init.base_url) {
    auto parsed = Url::parse(*init.base_url);
    if (!parsed)
      return fail("invalid pattern: the base URL '" + *init.base_url + "' is not valid");
    base = std::move(*parsed);
    using pattern::escape_pattern_string;
    // Each flag includes the one before it, so a component given in the init stops inheritance for
    // itself and everything after it. With only a pathname given, protocol, hostname and port come
    // from the base, while search and hash stay absent and later become "*". Username and password
    // are not inherited at all.
    const bool protocol = init.protocol.has_value();
    const bool hostname = protocol || init.hostname.has_value();
    const bool port = hostname || init.port.has_value();
    const bool pathname = port || init.pathname.has_value();
    const bool search = pathname || init.search.has_value();
    const bool hash = search || init.hash.has_value();
    // Base text is escaped so that characters with a meaning in pattern syntax match literally.
    if (!protocol)
      result.protocol = escape_pattern_string(base->scheme());
    if (!hostname)
      result.hostname = escape_pattern_string(base->serialized_host().value_or(""));
    if (!port)
      result.port = base->port();
    if (!pathname)
      result.pathname = escape_pattern_string(base->pathname());
    // A base without a query gives an empty search, not an absent one, so the pattern then demands
    // an empty query instead of accepting any. The hash below works the same way.
    if (!search)
      result.search = escape_pattern_string(base->query().value_or(""));
    if (!hash)
      result.hash = escape_pattern_string(base->fragment().value_or(""));
  }
  if (init.protocol) {
    std::string value = *init.protocol;
    // One trailing colon is dropped, so "https:" and "https" give the same component.
    if (!value.empty() && value.back() == ':')
      value.pop_back();
    result.protocol = std::move(value);
  }
  if (init.username)
    result.username = init.username;
  if (init.password)
    result.password = init.password;
  if (init.hostname)
    result.hostname = init.hostname;
  if (init.port)
    result.port = init.port;
  if (init.pathname) {
    std::string value = *init.pathname;
    // A relative pathname continues the base URL's directory.
    if (base && !base->has_opaque_path() && !is_absolute_pathname(value)) {
      // The base path is cut after its last slash: base "/a/b" with the value "c/:id" gives
      // "/a/c/:id". It is escaped first because the joined text is parsed as a pattern.
      const std::string base_path = pattern::escape_pattern_string(base->pathname());
      const auto slash = base_path.rfind('/');
      if (slash != std::string::npos)
        value = base_path.substr(0, slash + 1) + value;
    }
    result.pathname = std::move(value);
  }
  if (init.search) {
    std::string_view value = *init.search;
    if (!value.empty() && value.front() == '?')
      value.remove_prefix(1);
    result.search = std::string(value);
  }
  if (init.hash) {
    std::string_view value = *init.hash;
    if (!value.empty() && value.front() == '#')
      value.remove_prefix(1);
    result.hash = std::string(value);
  }
  return result;
}

std::expected<CompiledComponent, UrlPatternError> compile(
    const std::string& input, pattern::Canonical (*canonicalize)(std::string_view),
    const pattern::Options& options) {
  return CompiledComponent::compile(input, EncodingCallback(canonicalize), options);
}

}  // namespace

std::expected<UrlPattern, UrlPatternError> UrlPattern::parse(std::string_view pattern,
                                                             std::optional<std::string_view> base) {
  auto init = parse_constructor_string(pattern);
  if (!init)
    return std::unexpected(init.error());
  // from_init would turn a missing protocol into "*", so a relative string has to be refused here.
  if (!base && !init->protocol) {
    return fail("invalid pattern: '" + std::string(pattern) +
                "' is relative and there is no base URL");
  }
  if (base)
    init->base_url = std::string(*base);
  return from_init(*init);
}

std::expected<UrlPattern, UrlPatternError> UrlPattern::from_init(const UrlPatternInit& init) {
  auto processed = process_pattern_init(init);
  if (!processed)
    return std::unexpected(processed.error());
  UrlPatternInit& p = *processed;
  // From here on all eight optionals hold a value, which the dereferences below rely on.
  for (auto* component : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname,
                          &p.search, &p.hash}) {
    if (!*component)
      *component = "*";
  }
  // exec supplies an empty port for a URL without an explicit one, so "https" with port "443" is
  // rewritten to an empty port. This needs the protocol text to be exactly a special scheme;
  // "http{s}?" leaves the port alone.
  if (pattern::is_special_scheme(*p.protocol)) {
    const auto standard = default_port(*p.protocol);
    if (standard && *p.port == std::to_string(*standard))
      p.port = "";
  }

  auto compiled = std::make_shared<pattern::CompiledPattern>();
  auto& c = compiled->components;
  using namespace pattern;
  const auto options = default_options();
  std::optional<UrlPatternError> error;
  // Keeps the first error and ignores later results. The argument is evaluated before the call, so
  // the remaining components are still compiled after a failure, but their slots are not filled.
  const auto store = [&](CompiledComponent& slot,
                         std::expected<CompiledComponent, UrlPatternError> result) {
    if (error)
      return;
    if (result)
      slot = std::move(*result);
    else
      error = result.error();
  };
  store(c[0], compile(*p.protocol, canonicalize_protocol, options));
  store(c[1], compile(*p.username, canonicalize_username, options));
  store(c[2], compile(*p.password, canonicalize_password, options));
  // The IPv6 callback checks single characters and so accepts fragments such as a lone "[",
  // whereas the ordinary one passes the piece through the URL parser as a complete host.
  store(c[3], compile(*p.hostname,
                      hostname_pattern_is_ipv6(*p.hostname) ? canonicalize_ipv6_hostname
                                                            : canonicalize_hostname,
                      hostname_options()));
  // The lambda is needed because canonicalize_port has a second parameter and so does not fit the
  // function pointer that compile takes. The protocol stays unset, so no default port is removed
  // at this stage.
  store(c[4], CompiledComponent::compile(
                  *p.port, [](std::string_view v) { return canonicalize_port(v); }, options));
  // Must come before the test on c[0] below, which needs a protocol that compiled.
  if (error)
    return std::unexpected(*error);
  // The pathname of a special-scheme URL is a hierarchical path; others are opaque.
  if (c[0].matches_special_scheme()) {
    // The compiled protocol is asked, not its text, so "*" and "http{s}?" also take this branch
    // because they match at least one special scheme.
    store(c[5], compile(*p.pathname, canonicalize_pathname, pathname_options()));
  } else {
    store(c[5], compile(*p.pathname, canonicalize_opaque_pathname, options));
  }
  store(c[6], compile(*p.search, canonicalize_search, options));
  store(c[7], compile(*p.hash, canonicalize_hash, options));
  if (error)
    return std::unexpected(*error);
  return UrlPattern(std::move(compiled));
}

std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
  // Same order as the slots filled in from_init. Absent parts become empty strings, which "*"
  // accepts as well as an empty pattern does.
  const std::string inputs[8] = {
      url.scheme(),
      url.username(),
      url.password(),
      url.serialized_host().value_or(""),
      url.explicit_port() ? std::to_string(*url.explicit_port()) : std::string(),
      url.pathname(),
      url.query().value_or(""),
      url.fragment().value_or(""),
  };
  UrlPatternResult result;
  for (std::size_t i = 0; i < 8; ++i) {
    const CompiledComponent& component = compiled_->components[i];
    auto groups = component.match(inputs[i]);
    // One failing component rejects the URL, and the groups collected so far are dropped.
    if (!groups)
      return std::nullopt;
    auto& out = result.components[i];
    out.input = inputs[i];
    // Names and values are parallel lists, so group g of the match belongs to name g.
    for (std::size_t g = 0; g < groups->size(); ++g) {
      out.groups.emplace_back(component.group_names()[g], std::move((*groups)[g]));
    }
  }
  return result;
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base) const {
  std::expected<Url, UrlError> url = base ? Url::parse(input, *base) : Url::parse(input);
  // An input that does not parse is reported just like one that does not match.
  if (!url)
    return std::nullopt;
  return exec(*url);
}

bool UrlPattern::test(const Url& url) const {
  return exec(url).has_value();
}

bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base) const {
  return exec(input, base).has_value();
}

// The reference points into the shared compiled state, so it stays valid as long as some copy of
// this pattern holds that state.
const std::string& UrlPattern::protocol() const {
  return compiled_->components[0].pattern_string();
}
const std::string& UrlPattern::username() const {
  return compiled_->components[1].pattern_string();
}
const std::string& UrlPattern::password() const {
  return compiled_->components[2].pattern_string();
}
const std::string& UrlPattern::hostname() const {
  return compiled_->components[3].pattern_string();
}
const std::string& UrlPattern::port() const {
  return compiled_->components[4].pattern_string();
}
const std::string& UrlPattern::pathname() const {
  return compiled_->components[5].pattern_string();
}
const std::string& UrlPattern::search() const {
  return compiled_->components[6].pattern_string();
}
const std::string& UrlPattern::hash() const {
  return compiled_->components[7].pattern_string();
}

// True as soon as one component contains a regular expression group; such a component has no
// PartMatcher and may go through std::regex.
bool UrlPattern::has_regexp_groups() const {
  for (const auto& component : compiled_->components) {
    if (component.has_regexp_groups())
      return true;
  }
  return false;
}

}  // namespace pemvira::web
