// The one-time verifier of a desktop sign-in and the challenge derived from it (RFC 7636, S256).
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace pemvira::app {

struct PkceError {
  std::string message;  // English, for diagnostics; never shown and never contains a secret
};

// Base64url (RFC 4648 section 5, no '=') of 32 bytes.
inline constexpr std::size_t VERIFIER_LENGTH = 43;

// A verifier: 32 bytes from the operating system's entropy source, Base64url-encoded. It is held
// in a fixed buffer so that every copy this program makes of it can be wiped: moving copies the
// text and wipes the source, and destruction wipes the buffer.
class Verifier {
 public:
  // Draws a new verifier.
  static std::expected<Verifier, PkceError> generate();

  Verifier(Verifier&& other) noexcept;
  Verifier& operator=(Verifier&& other) noexcept;
  Verifier(const Verifier&) = delete;
  Verifier& operator=(const Verifier&) = delete;
  ~Verifier();

  std::string_view text() const { return {chars_.data(), VERIFIER_LENGTH}; }

 private:
  Verifier() = default;
  std::array<char, VERIFIER_LENGTH + 1> chars_{};  // the text and a terminating NUL
};

// Base64url (no '=') of the SHA-256 digest of the verifier's characters taken as ASCII bytes.
std::string code_challenge(std::string_view verifier);

}  // namespace pemvira::app
