// UTS #46 through ICU's C API (the C API keeps the library usable from a libc++ build).
#include "web/url_idna.hpp"

#include "web/url_host.hpp"

#include <unicode/uidna.h>

#include <climits>
#include <memory>

namespace pemvira::web::detail {
namespace {

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// Nontransitional, CheckBidi and CheckJoiners on; hyphen checks, STD3 rules and DNS lengths off.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, IdnaCloser> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* handle = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? handle : nullptr);
  }();
  return idna.get();
}

// ICU always reports hyphen placement and DNS length problems; the URL parser allows both.
constexpr std::uint32_t kTolerated = UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_EMPTY_LABEL |
                                     UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// Forbidden domain code points: the forbidden host code points, C0 controls, '%' and DEL.
bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// An all-ASCII domain is only lower-cased: its labels, Punycode ones included, are taken as they
// are, with no IDNA validation.
bool is_ascii(std::string_view domain) {
  for (const char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

std::expected<std::string, const char*> icu_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) {
    return std::unexpected("IDNA is unavailable");
  }
  if (domain.size() > INT_MAX / 4) {
    return std::unexpected("domain too long");
  }
  std::string out(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) {
      return std::unexpected("IDNA processing failed");
    }
    if ((info.errors & ~kTolerated) != 0) {
      return std::unexpected("invalid international domain name");
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::unexpected("IDNA processing failed");
}

}  // namespace

std::expected<std::string, const char*> domain_to_ascii(std::string_view domain) {
  std::expected<std::string, const char*> result;
  if (is_ascii(domain)) {
    result.value().reserve(domain.size());
    for (const char c : domain) {
      result->push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    }
  } else {
    result = icu_to_ascii(domain);
    if (!result) {
      return result;
    }
  }
  if (result->empty()) {
    return std::unexpected("empty host");
  }
  for (const char c : *result) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) {
      return std::unexpected("forbidden domain code point");
    }
  }
  return result;
}

}  // namespace pemvira::web::detail
