// application/x-www-form-urlencoded, and appending a pair to a URL's query.
#include <gtest/gtest.h>

#include "web/url.hpp"

namespace pemvira::web {
namespace {

TEST(FormUrlencoded, ParsesPairs) {
  struct Case {
    std::string_view query;
    std::vector<FormPair> pairs;
  };
  // Splitting at '&' and '=' comes before decoding, and '+' is turned into a space before "%2B" is
  // decoded: "c+%2B+d" becomes "c %2B d", then "c + d". Only a wholly empty sequence is dropped;
  // "=v" and "n=" keep their empty half. In "%FF%C3" the first byte is never valid and the second
  // lacks its continuation byte, so each gives its own U+FFFD.
  const Case cases[] = {
      {"", {}},
      {"code=abc&state=xyz", {{"code", "abc"}, {"state", "xyz"}}},
      {"&&a=1&&", {{"a", "1"}}},               // empty sequences skipped
      {"a=b=c&d", {{"a", "b=c"}, {"d", ""}}},  // split at the first '='
      {"=v&n=", {{"", "v"}, {"n", ""}}},
      {"a+b=c+%2B+d", {{"a b", "c + d"}}},                 // '+' is a space, "%2B" a plus
      {"%E4%BC%9A%E8%AD%B0=%e9%8c%b2", {{"会議", "録"}}},  // UTF-8, either hex case
      {"bad=%zz%4&x=%", {{"bad", "%zz%4"}, {"x", "%"}}},   // malformed escapes stay
      {"v=%FF%C3", {{"v", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},   // invalid UTF-8 becomes U+FFFD
      {"v=%F0%9F%8E%A4", {{"v", "🎤"}}},
  };
  for (const auto& c : cases) {
    // The vectors are compared whole, so the order and number of pairs matter as well as their
    // text.
    EXPECT_EQ(parse_form_urlencoded(c.query), c.pairs) << c.query;
  }
}

TEST(FormUrlencoded, SerialisesPairs) {
  struct Case {
    std::string_view name;
    std::string_view value;
    std::string_view text;
  };
  // Besides letters and digits only "*-._" stay as they are, so '~' and the quote are escaped
  // here. Other characters are escaped per UTF-8 byte in upper-case hex: "é" is the bytes C3 A9,
  // giving "%C3%A9".
  const Case cases[] = {
      {"client", "desktop", "client=desktop"},
      {"a b", "*-._AZaz09", "a+b=*-._AZaz09"},
      {"&=+%", "~!'()/?#", "%26%3D%2B%25=%7E%21%27%28%29%2F%3F%23"},
      {"会議", "é", "%E4%BC%9A%E8%AD%B0=%C3%A9"},
      {"", "", "="},
  };
  for (const auto& c : cases) {
    const std::string text = serialize_form_pair(c.name, c.value);
    EXPECT_EQ(text, c.text);
    // Parsing must give back the one pair, even for "=", which is a pair of empty strings and not
    // an empty list.
    EXPECT_EQ(parse_form_urlencoded(text),
              (std::vector<FormPair>{{std::string(c.name), std::string(c.value)}}))
        << text;
  }
}

TEST(AppendQueryPair, KeepsTheExistingQueryByteForByte) {
  struct Case {
    const char* url;
    const char* href;
  };
  // A '&' is added whenever the query is not empty, even if it already ends in one: "a=%7e+b&&"
  // plus '&' plus the pair gives three in a row. The lower-case "%7e" shows that old text isn't
  // re-encoded. The pair goes before the fragment, and an empty fragment keeps its '#'.
  const Case cases[] = {
      {"https://app.pemvira.jp", "https://app.pemvira.jp/?client=desktop"},
      {"https://app.pemvira.jp/?lang=ja", "https://app.pemvira.jp/?lang=ja&client=desktop"},
      {"https://app.pemvira.jp/?", "https://app.pemvira.jp/?client=desktop"},  // empty: no '&'
      {"https://app.pemvira.jp/?a=%7e+b&&", "https://app.pemvira.jp/?a=%7e+b&&&client=desktop"},
      {"https://app.pemvira.jp/p#frag", "https://app.pemvira.jp/p?client=desktop#frag"},
      {"https://app.pemvira.jp/p?x#", "https://app.pemvira.jp/p?x&client=desktop#"},
      {"pemvira:callback", "pemvira:callback?client=desktop"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.url);
    // Stops the whole test, because the next line dereferences the result.
    ASSERT_TRUE(url) << c.url;
    url->append_query_pair("client", "desktop");
    EXPECT_EQ(url->href(), c.href);
    // Parsing the new href must reproduce it, so the edited URL agrees with one read from the same
    // text.
    const auto again = Url::parse(url->href());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->href(), c.href);
  }
}

TEST(AppendQueryPair, EncodesNameAndValue) {
  auto url = Url::parse("https://auth.pemvira.jp/oauth2/authorize?x=1");
  ASSERT_TRUE(url);
  // The '&' and '=' inside the value must be escaped, or the result would read as further pairs.
  url->append_query_pair("redirect uri", "pemvira://callback?a=b&c");
  url->append_query_pair("app_challenge", "E9Melhoa2Owv-FHdgs_ujRd3gKLaJBHrd4bxwtQDR3c");
  EXPECT_EQ(url->search(),
            "?x=1&redirect+uri=pemvira%3A%2F%2Fcallback%3Fa%3Db%26c"
            "&app_challenge=E9Melhoa2Owv-FHdgs_ujRd3gKLaJBHrd4bxwtQDR3c");
  // query() leaves out the '?' that search() includes; with it, the first name would be read as
  // "?x".
  EXPECT_EQ(
      parse_form_urlencoded(*url->query()),
      (std::vector<FormPair>{{"x", "1"},
                             {"redirect uri", "pemvira://callback?a=b&c"},
                             {"app_challenge", "E9Melhoa2Owv-FHdgs_ujRd3gKLaJBHrd4bxwtQDR3c"}}));
}

}  // namespace
}  // namespace pemvira::web
