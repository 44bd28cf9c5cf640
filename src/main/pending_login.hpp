// Managed state: the verifier of the one desktop sign-in that waits for its callback.
#pragma once

#include <expected>
#include <mutex>
#include <optional>

#include "main/pkce.hpp"

namespace pemvira::app {

struct LockError {};

// At most one sign-in is pending; a newer start replaces the older one. The lock is held only to
// store or take the verifier, never around other work.
class PendingLogin {
 public:
  // Replaces any pending verifier (which is wiped). On a lock failure nothing changes and the
  // given verifier is wiped.
  std::expected<void, LockError> store(Verifier verifier);
  // Takes the pending verifier out, leaving none; std::nullopt when none was pending.
  std::expected<std::optional<Verifier>, LockError> take();

 private:
  std::mutex mutex_;
  std::optional<Verifier> verifier_;
};

}  // namespace pemvira::app
