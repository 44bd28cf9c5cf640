/*
 * Builds a list of URL strings for the benchmarks from a fixed seed, mixing common web addresses
 * with rarer schemes, unusual hosts and relative references. One generator is passed by reference
 * through all the helpers, which append their pieces to a string or return one. Each draw moves
 * the shared state, so adding, removing or reordering a draw, or resizing a table, changes the
 * entries that follow and makes timings incomparable with earlier ones.
 */
#include "url_corpus.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace pemvira::bench {
namespace {

// xorshift64*: the same sequence on every machine and standard library.
class Random {
 public:
  // The seed must not be zero: shifts and xors of zero give zero, so each draw would return 0.
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    // The product is only the output; the state keeps the value from before the multiplication,
    // which the next call continues from.
    return state_ * 2685821657736338717ULL;
  }
  // Gives 0 to n - 1; n must not be zero. The modulo favours low results slightly, which does not
  // matter for the small ranges used here.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // The size comes from the array type, so the index stays in range. Each slot is equally likely,
  // so repeating an item in a table raises its share.
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[below(N)];
  }
  // The draw is 0 to 99, so chance(25) holds for 0 to 24; 0 would never hold and 100 always would.
  bool chance(unsigned percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

using List = std::array<std::string_view, 16>;

// The tables of this type need sixteen items each. A shorter list would still compile, with the
// remaining slots left as empty views that pick could return.
constexpr List kHosts = {
    "www.example.com", "app.pemvira.jp",        "auth.pemvira.jp",        "cdn.example.net",
    "api.github.com",  "news.ycombinator.com",  "EN.Wikipedia.org",       "docs.python.org",
    "mail.google.com", "static.cloudflare.com", "www.nhk.or.jp",          "shop.example.co.uk",
    "localhost",       "intranet.corp",         "sub.domain.example.org", "a.b.c.d.example"};
constexpr List kIdnHosts = {"会議.例え.jp", "bücher.de",       "пример.рф",  "münchen.de",
                            "例子.中国",    "ドメイン.テスト", "español.es", "θέμα.gr",
                            "köln.de",      "zürich.ch",       "東京.jp",    "café.fr",
                            "straße.de",    "ñandú.ar",        "한국.kr",    "ελλάδα.gr"};
// Plain names stand beside raw non-ASCII text, a raw space and an already escaped segment, so the
// path encoder has both work to do and escapes to leave alone.
constexpr List kSegments = {"index.html", "api",       "v1",       "users",   "items", "search",
                            "assets",     "img",       "logo.png", "docs",    "2024",  "meeting",
                            "録音",       "%E4%BC%9A", "a b",      "settings"};
constexpr List kKeys = {"q",    "lang",   "page", "id",     "sort",   "utm_source", "code", "state",
                        "name", "client", "ref",  "filter", "offset", "limit",      "会議", "tag"};
// Some values hold a raw '=' or '?', which are legal inside a query. None holds '#', which would
// end the query and start the fragment.
constexpr List kValues = {"1",    "ja",     "desktop", "hello world", "a%20b",  "x+y", "2024-05-01",
                          "名前", "true",   "",        "%E3%81%82",   "abc123", "a=b", "caf%C3%A9",
                          "42",   "/path?x"};
constexpr List kFragments = {"top",     "section-2", "L10-L20",  "",    "!/route", "概要",
                             "a b",     "x=1",       "main",     "faq", "ref",     "end",
                             "content", "h",         "comments", "p3"};
// Covers the branches of relative resolution: dot segments, plain and as %2e, climbing above the
// root, query or fragment only, a host without a scheme, backslashes, and a scheme without
// slashes.
constexpr List kRelative = {"../img/logo.png",
                            "./a/b",
                            "?page=2",
                            "#section",
                            "//cdn.example.net/lib.js",
                            "/api/auth/desktop/exchange?code=x",
                            "c/d/../e",
                            "..",
                            "",
                            "sub/録音.html",
                            "../../../../x",
                            "/%2e%2e/y",
                            "\\back\\slash",
                            "g;x=1/../y",
                            "https:other",
                            "?"};
// Each base must parse on its own, because the benchmark with parsed bases dereferences the result
// unchecked.
constexpr List kBases = {"https://app.pemvira.jp/a/b/c",  "http://example.com/dir/file?x#y",
                         "https://会議.例え.jp/一/二",    "file:///home/user/doc.txt",
                         "http://[2001:db8::1]:8080/p/q", "https://user:pw@host.example/p",
                         "sc://opaque.host/x/y",          "wss://ws.example.com/socket",
                         "https://app.pemvira.jp",        "http://192.168.0.1/a/",
                         "ftp://ftp.example.org/pub/",    "https://EN.Wikipedia.org/wiki/URL",
                         "https://a.b/c/d;p?q",           "http://localhost:3000/",
                         "https://example.com/",          "file:///C:/Users/x/"};

// Adds 0 to 4 segments, so the path begins with a slash in any case. Depth 0 gives just "/"; depth
// 2 may give "/api/v1", or "/api/v1/" in one case out of five.
void append_path(Random& random, std::string& out) {
  const std::size_t depth = random.below(5);
  for (std::size_t i = 0; i < depth; ++i) {
    out += '/';
    // About 8 in 100 segments are dot segments, split evenly between ".." and ".", so that the
    // parser has to shorten some paths.
    out += random.chance(8) ? (random.chance(50) ? std::string_view("..") : ".")
                            : random.pick(kSegments);
  }
  if (depth == 0 || random.chance(20)) {
    out += '/';
  }
}

// Query and fragment are drawn independently, so either may appear alone. The query has 1 to 4
// pairs, and a key may repeat. Text goes in unescaped, leaving the encoding to the parser.
void append_query_and_fragment(Random& random, std::string& out) {
  if (random.chance(45)) {
    out += '?';
    const std::size_t pairs = 1 + random.below(4);
    for (std::size_t i = 0; i < pairs; ++i) {
      if (i != 0) {
        out += '&';
      }
      out += random.pick(kKeys);
      out += '=';
      out += random.pick(kValues);
    }
  }
  if (random.chance(15)) {
    out += '#';
    out += random.pick(kFragments);
  }
}

std::string host(Random& random) {
  // Of twenty equal cases, two give IPv4, one IPv6, two internationalised names and the other
  // fifteen plain names: 10, 5, 10 and 75 percent.
  switch (random.below(20)) {
    case 0:
    case 1:
      // The first number is 1 to 224, the others 0 to 255, so each fits an IPv4 octet.
      return std::to_string(random.below(224) + 1) + "." + std::to_string(random.below(256)) + "." +
             std::to_string(random.below(256)) + "." + std::to_string(random.below(256));
    case 2: {
      static constexpr std::array<std::string_view, 6> kIpv6 = {
          "[2001:db8::1]",
          "[::1]",
          "[fe80::1ff:fe23:4567:890a]",
          "[2001:0db8:0000:0000:0000:ff00:0042:8329]",
          "[::ffff:192.0.2.128]",
          "[2606:4700:4700::1111]"};
      return std::string(random.pick(kIpv6));
    }
    case 3:
    case 4:
      return std::string(random.pick(kIdnHosts));
    default:
      return std::string(random.pick(kHosts));
  }
}

std::string absolute(Random& random) {
  std::string out;
  // A single draw picks the kind, and the limits below are cumulative: 80 percent web addresses,
  // then 5 file, 3 ftp, 3 mailto, 2 data, 2 custom scheme, 2 blob and 3 tel. A draw of 86 fails
  // the first two tests and becomes ftp.
  const std::size_t kind = random.below(100);
  if (kind < 80) {
    // Repeats act as weights: three of eight are "https" and two "http". The upper-case form makes
    // the parser lower the scheme.
    static constexpr std::array<std::string_view, 8> kSchemes = {"https", "https", "https", "http",
                                                                 "http",  "HTTPS", "wss",   "ws"};
    out += random.pick(kSchemes);
    out += "://";
    if (random.chance(3)) {
      // The at sign inside the password is escaped, so the raw one marks where the host begins.
      out += "user:p%40ss@";
    }
    out += host(random);
    if (random.chance(12)) {
      // Ports 443 and 80 are dropped on serialising when they are the scheme's default and kept
      // otherwise, so both outcomes occur.
      static constexpr std::array<std::string_view, 5> kPorts = {":8080", ":443", ":3000", ":80",
                                                                 ":65535"};
      out += random.pick(kPorts);
    }
    append_path(random, out);
    append_query_and_fragment(random, out);
  } else if (kind < 85) {
    out += random.chance(50) ? "file:///home/user/" : "file:///C:/Users/me/";
    out += random.pick(kSegments);
  } else if (kind < 88) {
    out += "ftp://ftp.example.org/pub/";
    out += random.pick(kSegments);
  } else if (kind < 91) {
    out += "mailto:someone";
    out += std::to_string(random.below(1000));
    out += "@example.com?subject=";
    out += random.pick(kValues);
  } else if (kind < 93) {
    out += "data:text/plain;charset=utf-8,";
    out += random.pick(kValues);
  } else if (kind < 95) {
    out += "pemvira://callback?code=";
    out += std::to_string(random.next() % 1000000007);
    out += "&state=";
    out += std::to_string(random.below(100000));
  } else if (kind < 97) {
    out += "blob:https://app.pemvira.jp/";
    out += std::to_string(random.next());
  } else {
    out += "tel:+81-3-1234-";
    // Gives 1000 to 9999, so the number keeps four digits.
    out += std::to_string(1000 + random.below(9000));
  }
  return out;
}

}  // namespace

std::vector<UrlCorpusEntry> make_url_corpus(std::size_t count) {
  Random random(0x5EED0F0E1ULL);
  std::vector<UrlCorpusEntry> corpus;
  corpus.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // About a quarter of the entries are relative references with a base; the others are absolute.
    if (random.chance(25)) {
      UrlCorpusEntry entry{std::string(random.pick(kRelative)), std::string(random.pick(kBases))};
      if (random.chance(40)) {
        // The reference may already have a query or fragment. "?page=2" followed by "?lang=ja"
        // stays one query with a '?' inside, and text added after "#section" becomes part of the
        // fragment.
        append_query_and_fragment(random, entry.input);
      }
      corpus.push_back(std::move(entry));
    } else {
      std::string input = absolute(random);
      if (random.chance(3)) {
        input = "  " + input + "\t";  // stray whitespace, as pasted text carries
      }
      // The empty base tells the reader of the corpus to parse the input by itself.
      corpus.push_back({std::move(input), {}});
    }
  }
  return corpus;
}

}  // namespace pemvira::bench
