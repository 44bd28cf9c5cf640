/*
 * Both methods report a mutex that fails to lock as LockError instead of letting std::system_error
 * escape, and touch the verifier only under the lock.
 */
#include "main/pending_login.hpp"

#include <system_error>
#include <utility>

namespace pemvira::app {

std::expected<void, LockError> PendingLogin::store(Verifier verifier) {
  std::unique_lock lock(mutex_, std::defer_lock);
  try {
    lock.lock();
  } catch (const std::system_error&) {
    return std::unexpected(LockError{});
  }
  verifier_ = std::move(verifier);
  return {};
}

std::expected<std::optional<Verifier>, LockError> PendingLogin::take() {
  std::unique_lock lock(mutex_, std::defer_lock);
  try {
    lock.lock();
  } catch (const std::system_error&) {
    return std::unexpected(LockError{});
  }
  std::optional<Verifier> taken;
  // Swapping leaves verifier_ empty, whereas moving from it would leave it engaged with a wiped
  // text.
  taken.swap(verifier_);
  return taken;
}

}  // namespace pemvira::app
