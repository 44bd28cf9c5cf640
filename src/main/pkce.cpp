/*
 * Draws the secret of a sign-in and derives its public challenge with libsodium. A verifier exists
 * only through generate(), which refuses to draw unless the library initialised. Moves and
 * destruction wipe the buffers they leave behind, so at most one Verifier holds the text.
 */
#include "main/pkce.hpp"

#include <sodium.h>

#include <cstdint>

namespace pemvira::app {
namespace {

constexpr std::size_t VERIFIER_BYTES = 32;
constexpr int BASE64URL = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
// 32 bytes are 256 bits; at 6 bits a character that makes 43 characters, and the NUL makes 44. A
// SHA-256 digest has the same size, so the challenge is 43 characters too.
static_assert(sodium_base64_ENCODED_LEN(VERIFIER_BYTES, BASE64URL) == VERIFIER_LENGTH + 1);
static_assert(sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, BASE64URL) ==
              VERIFIER_LENGTH + 1);

// libsodium must be initialised before its random generator is used; once per process.
bool sodium_ready() {
  // sodium_init() returns 1 when it has already run, so only a negative result is a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::expected<Verifier, PkceError> Verifier::generate() {
  if (!sodium_ready()) {
    return std::unexpected(PkceError{"the cryptography library could not be initialised"});
  }
  std::array<std::uint8_t, VERIFIER_BYTES> bytes;
  randombytes_buf(bytes.data(), bytes.size());
  Verifier verifier;
  sodium_bin2base64(verifier.chars_.data(), verifier.chars_.size(), bytes.data(), bytes.size(),
                    BASE64URL);
  // The encoded text is now in the verifier; the raw bytes would otherwise linger on the stack.
  sodium_memzero(bytes.data(), bytes.size());
  return verifier;
}

Verifier::Verifier(Verifier&& other) noexcept : chars_(other.chars_) {
  // Moving a std::array of char only copies it, so the source must be wiped explicitly.
  sodium_memzero(other.chars_.data(), other.chars_.size());
}

Verifier& Verifier::operator=(Verifier&& other) noexcept {
  // Without this check a self-assignment would wipe the only copy.
  if (this != &other) {
    chars_ = other.chars_;
    sodium_memzero(other.chars_.data(), other.chars_.size());
  }
  return *this;
}

Verifier::~Verifier() {
  sodium_memzero(chars_.data(), chars_.size());
}

std::string code_challenge(std::string_view verifier) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest;
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(verifier.data()),
                     verifier.size());
  std::string challenge(sodium_base64_ENCODED_LEN(digest.size(), BASE64URL), '\0');
  sodium_bin2base64(challenge.data(), challenge.size(), digest.data(), digest.size(), BASE64URL);
  challenge.resize(challenge.size() - 1);  // the terminating NUL
  return challenge;
}

}  // namespace pemvira::app
