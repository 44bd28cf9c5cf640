// The Url record and getters, origins, and the failure reports.
#include <gtest/gtest.h>

#include "web/url.hpp"

namespace pemvira::web {
namespace {

struct GetterCase {
  const char* input;
  const char* base;                      // nullptr: none
  std::array<const char*, 11> expected;  // href origin protocol username password host hostname
                                         // port pathname search hash
};

class UrlGetters : public testing::TestWithParam<GetterCase> {};

TEST_P(UrlGetters, ReturnTheStandardResults) {
  const auto& c = GetParam();
  const auto url = c.base ? Url::parse(c.input, std::string_view(c.base)) : Url::parse(c.input);
  ASSERT_TRUE(url) << url.error().message;
  const std::array<std::string, 11> actual = {url->href(),     url->origin(),   url->protocol(),
                                              url->username(), url->password(), url->host(),
                                              url->hostname(), url->port(),     url->pathname(),
                                              url->search(),   url->hash()};
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i], c.expected[i]) << "getter " << i << " of " << c.input;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlGetters,
    testing::Values(
        GetterCase{"HTTPS://User:Pa%3Ass@App.Pemvira.JP:8443/a/./b/../c?q=1#top",
                   nullptr,
                   {"https://User:Pa%3Ass@app.pemvira.jp:8443/a/c?q=1#top",
                    "https://app.pemvira.jp:8443", "https:", "User", "Pa%3Ass",
                    "app.pemvira.jp:8443", "app.pemvira.jp", "8443", "/a/c", "?q=1", "#top"}},
        // Default port dropped; empty query and fragment serialise but read as "".
        GetterCase{"http://example.com:80?#",
                   nullptr,
                   {"http://example.com/?#", "http://example.com", "http:", "", "", "example.com",
                    "example.com", "", "/", "", ""}},
        GetterCase{"ws://[0:0:0:0:0:ffff:c000:201]:81/",
                   nullptr,
                   {"ws://[::ffff:c000:201]:81/", "ws://[::ffff:c000:201]:81", "ws:", "", "",
                    "[::ffff:c000:201]:81", "[::ffff:c000:201]", "81", "/", "", ""}},
        GetterCase{"http://0300.0xa8.1/",
                   nullptr,
                   {"http://192.168.0.1/", "http://192.168.0.1", "http:", "", "", "192.168.0.1",
                    "192.168.0.1", "", "/", "", ""}},
        GetterCase{
            "https://会議.例え.jp/録音",
            nullptr,
            {"https://xn--6oqw48l.xn--r8jz45g.jp/%E9%8C%B2%E9%9F%B3",
             "https://xn--6oqw48l.xn--r8jz45g.jp", "https:", "", "", "xn--6oqw48l.xn--r8jz45g.jp",
             "xn--6oqw48l.xn--r8jz45g.jp", "", "/%E9%8C%B2%E9%9F%B3", "", ""}},
        GetterCase{"pemvira://callback?code=abc",
                   nullptr,
                   {"pemvira://callback?code=abc", "null", "pemvira:", "", "", "callback",
                    "callback", "", "", "?code=abc", ""}},
        GetterCase{"mailto:Me@Example.net?subject=hi",
                   nullptr,
                   {"mailto:Me@Example.net?subject=hi", "null", "mailto:", "", "", "", "", "",
                    "Me@Example.net", "?subject=hi", ""}},
        GetterCase{"../../x?y",
                   "file:///C:/dir/sub/f",
                   {"file:///C:/x?y", "null", "file:", "", "", "", "", "", "/C:/x", "?y", ""}},
        GetterCase{"//other.example/p",
                   "https://app.pemvira.jp/a",
                   {"https://other.example/p", "https://other.example", "https:", "", "",
                    "other.example", "other.example", "", "/p", "", ""}}));

TEST(UrlRecord, ExposesTheComponents) {
  const auto url = Url::parse("https://h.example:443/p?q#f");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->serialized_host(), "h.example");
  EXPECT_EQ(url->explicit_port(), std::nullopt);
  EXPECT_EQ(url->effective_port(), 443);
  EXPECT_EQ(url->query(), "q");
  EXPECT_EQ(url->fragment(), "f");
  EXPECT_FALSE(url->has_opaque_path());

  const auto opaque = Url::parse("data:text/plain,x");
  ASSERT_TRUE(opaque);
  EXPECT_FALSE(opaque->is_special());
  EXPECT_EQ(opaque->serialized_host(), std::nullopt);
  EXPECT_EQ(opaque->effective_port(), std::nullopt);
  EXPECT_EQ(opaque->query(), std::nullopt);
  EXPECT_TRUE(opaque->has_opaque_path());
}

TEST(UrlDefaultPort, KnowsTheSpecialSchemes) {
  EXPECT_EQ(default_port("http"), 80);
  EXPECT_EQ(default_port("https"), 443);
  EXPECT_EQ(default_port("ws"), 80);
  EXPECT_EQ(default_port("wss"), 443);
  EXPECT_EQ(default_port("ftp"), 21);
  EXPECT_EQ(default_port("file"), std::nullopt);
  EXPECT_EQ(default_port("pemvira"), std::nullopt);
}

TEST(UrlFailure, ExplainsWhatIsWrong) {
  struct Case {
    const char* input;
    const char* base;
    const char* message;
  };
  const Case cases[] = {
      {"app.pemvira.jp", nullptr, "invalid URL: missing scheme"},
      {"https://h:65536/", nullptr, "invalid URL: port out of range"},
      {"https://h:8x/", nullptr, "invalid URL: invalid port"},
      {"https://[::1/", nullptr, "invalid URL: invalid IPv6 address: unclosed bracket"},
      {"https://a b/", nullptr, "invalid URL: forbidden domain code point"},
      {"https://256.0.0.1/", nullptr, "invalid URL: invalid IPv4 address: part out of range"},
      {"x", "not a base", "invalid base URL: invalid URL: missing scheme"},
  };
  for (const auto& c : cases) {
    const auto url = c.base ? Url::parse(c.input, std::string_view(c.base)) : Url::parse(c.input);
    ASSERT_FALSE(url) << c.input;
    EXPECT_EQ(url.error().message, c.message) << c.input;
  }
}

TEST(UrlOrigin, SameOriginComparesSchemeHostAndPort) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"https://app.pemvira.jp/", "https://APP.pemvira.jp:443/settings?x#y", true},
      {"https://app.pemvira.jp/", "http://app.pemvira.jp/", false},
      {"https://app.pemvira.jp/", "https://app.pemvira.jp:8443/", false},
      {"https://app.pemvira.jp/", "https://auth.pemvira.jp/", false},
      {"https://user@app.pemvira.jp/", "https://app.pemvira.jp/", true},
      {"blob:https://app.pemvira.jp/uuid", "https://app.pemvira.jp/", true},
      {"https://[::1]/", "https://[0::1]/", true},
      // Opaque origins never match, not even their own kind.
      {"file:///a", "file:///a", false},
      {"pemvira://callback", "pemvira://callback", false},
      {"data:x", "data:x", false},
  };
  for (const auto& c : cases) {
    const auto a = Url::parse(c.a);
    const auto b = Url::parse(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(same_origin(*a, *b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(same_origin(*b, *a), c.same) << c.b << " vs " << c.a;
  }
}

TEST(UrlCopy, IsIndependentOfItsSource) {
  const auto base = Url::parse("https://app.pemvira.jp");
  ASSERT_TRUE(base);
  Url copy = *base;
  copy.set_pathname("/settings");
  copy.append_query_pair("client", "desktop");
  EXPECT_EQ(copy.href(), "https://app.pemvira.jp/settings?client=desktop");
  EXPECT_EQ(base->href(), "https://app.pemvira.jp/");
  EXPECT_NE(copy, *base);
}

}  // namespace
}  // namespace pemvira::web
