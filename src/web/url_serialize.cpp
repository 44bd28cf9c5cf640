// The URL serialiser, the getters and origins.
#include <charconv>

#include "web/url.hpp"
#include "web/url_scheme.hpp"

namespace pemvira::web {
namespace {

// The longest port, 65535, takes five digits, so the buffer always suffices and the conversion
// cannot fail. `to_chars` writes no terminator, hence the end pointer.
void append_port(std::string& out, std::uint16_t port) {
  char digits[8];
  const auto end = std::to_chars(digits, digits + sizeof digits, port).ptr;
  out.push_back(':');
  out.append(digits, end);
}

// A blob URL has the origin of the http(s) URL it wraps, and an opaque one otherwise.
std::optional<Url> blob_inner(const Url& url) {
  // The wrapped URL is the blob URL's path. A blob inside a blob is refused by the scheme test, so
  // callers that recurse on the result go one level deep at most.
  auto inner = Url::parse(url.pathname());
  if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) {
    return std::move(*inner);
  }
  return std::nullopt;
}

// Origins of special non-file URLs are (scheme, host, port); all others are opaque.
bool has_tuple_origin(const Url& url) {
  return url.is_special() && url.scheme() != "file";
}

}  // namespace

std::string Url::href() const {
  // An upper bound, so the string is allocated once. The 8 covers "//" and a port such as
  // ":65535"; the 2 covers ':' and '@' of the credentials or, without a host, the "/." before the
  // path.
  std::size_t size = scheme_.size() + 1 + (host_ ? host_->size() + 8 : 0) + username_.size() +
                     password_.size() + 2 + (query_ ? query_->size() + 1 : 0) +
                     (fragment_ ? fragment_->size() + 1 : 0);
  for (const auto& segment : path_) {
    size += segment.size() + 1;
  }
  std::string out;
  out.reserve(size);
  out += scheme_;
  out += ':';
  if (host_) {
    out += "//";
    // A password without a username still needs its colon, as in ":pw@".
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += *host_;
    if (port_) {
      append_port(out, *port_);
    }
  }
  if (opaque_path_) {
    out += path_.empty() ? std::string() : path_[0];
  } else {
    // Without a host, a path starting with an empty segment would read back as a host.
    if (!host_ && path_.size() > 1 && path_[0].empty()) {
      // The segments "" and "x" give "/.//x" here rather than "//x". `pathname` leaves this prefix
      // out.
      out += "/.";
    }
    for (const auto& segment : path_) {
      out += '/';
      out += segment;
    }
  }
  // A query that is present but empty keeps its '?', and likewise a fragment its '#', whereas
  // `search` and `hash` return nothing for them.
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

// Opaque origins all read "null", so equal strings do not prove equal origins; `same_origin`
// decides that.
std::string Url::origin() const {
  if (scheme_ == "blob") {
    const auto inner = blob_inner(*this);
    return inner ? inner->origin() : "null";
  }
  if (!has_tuple_origin(*this)) {
    return "null";
  }
  std::string out = scheme_ + "://" + host_.value_or("");
  if (port_) {
    append_port(out, *port_);
  }
  return out;
}

std::string Url::protocol() const {
  return scheme_ + ":";
}
std::string Url::username() const {
  return username_;
}
std::string Url::password() const {
  return password_;
}

// A port is reported only along with a host.
std::string Url::host() const {
  if (!host_) {
    return {};
  }
  std::string out = *host_;
  if (port_) {
    append_port(out, *port_);
  }
  return out;
}

// A missing host and an empty one look the same here.
std::string Url::hostname() const {
  return host_.value_or("");
}

std::string Url::port() const {
  return port_ ? std::to_string(*port_) : std::string();
}

// An opaque path is returned as stored, with no slash added. Otherwise each segment gets a leading
// slash: "a" and "" give "/a/".
std::string Url::pathname() const {
  if (opaque_path_) {
    return path_.empty() ? std::string() : path_[0];
  }
  std::string out;
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::search() const {
  return query_ && !query_->empty() ? "?" + *query_ : std::string();
}

std::string Url::hash() const {
  return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string();
}

// An opaque origin matches nothing, not even itself: a file URL compared with its own copy gives
// false.
bool same_origin(const Url& a, const Url& b) {
  if (a.scheme() == "blob" || b.scheme() == "blob") {
    const auto inner_a = a.scheme() == "blob" ? blob_inner(a) : std::optional<Url>(a);
    const auto inner_b = b.scheme() == "blob" ? blob_inner(b) : std::optional<Url>(b);
    // Both sides are now non-blob URLs, so the recursion ends in the comparison below.
    return inner_a && inner_b && same_origin(*inner_a, *inner_b);
  }
  return has_tuple_origin(a) && has_tuple_origin(b) && a.scheme() == b.scheme() &&
         a.serialized_host() == b.serialized_host() && a.explicit_port() == b.explicit_port();
}

}  // namespace pemvira::web
