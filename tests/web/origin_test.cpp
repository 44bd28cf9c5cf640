// Origins as values: serialisation, same origin, and the narrow same-site reading.
#include <gtest/gtest.h>

#include "web/origin.hpp"

namespace pemvira::web {
namespace {

struct SerialiseCase {
  const char* url;
  const char* origin;
};

class OriginSerialise : public testing::TestWithParam<SerialiseCase> {};

TEST_P(OriginSerialise, ReadsAsTheStandardOriginGetter) {
  const auto& c = GetParam();
  EXPECT_EQ(Origin::of(c.url).serialize(), c.origin) << c.url;
  const auto url = Url::parse(c.url);
  if (url) {
    EXPECT_EQ(Origin::of(*url).serialize(), url->origin()) << c.url;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OriginSerialise,
    testing::Values(SerialiseCase{"HTTPS://User:pw@App.Example:443/x?y#z", "https://app.example"},
                    SerialiseCase{"http://app.example:8080/", "http://app.example:8080"},
                    SerialiseCase{"https://[::1]:8443/", "https://[::1]:8443"},
                    SerialiseCase{"blob:https://app.example/6f1c", "https://app.example"},
                    SerialiseCase{"blob:null/6f1c", "null"},
                    SerialiseCase{"data:text/plain,x", "null"},
                    SerialiseCase{"about:blank", "null"},
                    SerialiseCase{"file:///etc/passwd", "null"},
                    SerialiseCase{"pemvira://callback?code=1", "null"},
                    SerialiseCase{"not a url", "null"}, SerialiseCase{"", "null"}));

struct RelationCase {
  const char* a;
  const char* b;
  bool same_origin;
  bool same_site;
};

class OriginRelation : public testing::TestWithParam<RelationCase> {};

TEST_P(OriginRelation, IsSymmetricAndAsTabled) {
  const auto& c = GetParam();
  const Origin a = Origin::of(c.a);
  const Origin b = Origin::of(c.b);
  EXPECT_EQ(a.same_origin(b), c.same_origin) << c.a << " " << c.b;
  EXPECT_EQ(b.same_origin(a), c.same_origin) << c.b << " " << c.a;
  EXPECT_EQ(a.same_site(b), c.same_site) << c.a << " " << c.b;
  EXPECT_EQ(b.same_site(a), c.same_site) << c.b << " " << c.a;
}

INSTANTIATE_TEST_SUITE_P(
    Table, OriginRelation,
    testing::Values(RelationCase{"https://app.example/a", "https://APP.example:443/b", true, true},
                    RelationCase{"https://app.example", "https://app.example:8443", false, true},
                    RelationCase{"https://app.example", "http://app.example", false, false},
                    RelationCase{"https://app.example", "https://example", false, true},
                    RelationCase{"https://app.example", "https://sso.app.example", false, true},
                    // Sibling subdomains may or may not be one site: without a public-suffix list
                    // they are taken as two.
                    RelationCase{"https://a.example.test", "https://b.example.test", false, false},
                    // Ends with the other's text, but not on a label boundary.
                    RelationCase{"https://xapp.example", "https://app.example", false, false},
                    RelationCase{"https://widgets.thirdparty.test", "https://app.pemvira.test",
                                 false, false},
                    RelationCase{"http://127.0.0.1:8001", "http://127.0.0.1:8003", false, true},
                    RelationCase{"http://1.127.0.0.1", "http://127.0.0.1", false, false},
                    RelationCase{"blob:https://app.example/1", "https://app.example/", true, true},
                    // Opaque origins are nobody's, not even their own twin's.
                    RelationCase{"data:text/plain,x", "data:text/plain,x", false, false},
                    RelationCase{"about:blank", "https://app.example", false, false}));

TEST(Origin, DefaultIsOpaque) {
  const Origin none;
  EXPECT_TRUE(none.opaque());
  EXPECT_EQ(none.serialize(), "null");
  EXPECT_EQ(none.host(), "");
  EXPECT_FALSE(Origin::of("https://app.example").opaque());
}

}  // namespace
}  // namespace pemvira::web
