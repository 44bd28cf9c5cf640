#include "main/sign_in.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "main/base_url.hpp"
#include "main/pending_login.hpp"
#include "main/pkce.hpp"

namespace pemvira::app {
namespace {

constexpr std::string_view CALLBACK_SCHEME = "pemvira";
constexpr std::string_view EXCHANGE_PATH = "/api/auth/desktop/exchange";

// The value of the first pair named "code" in the query, decoded.
std::optional<std::string> callback_code(const web::Url& url) {
  if (!url.query()) {
    return std::nullopt;
  }
  for (auto& [name, value] : web::parse_form_urlencoded(*url.query())) {
    if (name == "code") {
      return std::move(value);
    }
  }
  return std::nullopt;
}

}  // namespace

bool start_login(const shell::AppHandle& app, const web::Url& url) {
  auto* pending = app.try_state<PendingLogin>();
  if (pending == nullptr) {
    return false;
  }
  auto verifier = Verifier::generate();
  if (!verifier) {
    return false;
  }
  const std::string challenge = code_challenge(verifier->text());
  if (!pending->store(std::move(*verifier))) {
    return false;  // nothing opened, nothing remembered
  }
  web::Url start = url;
  start.append_query_pair("client", "desktop");
  start.append_query_pair("app_challenge", challenge);
  // A browser that fails to open leaves the sign-in pending; the page can start it again.
  (void)app.opener().open_url(start.href());
  return false;
}

void handle_callback(const shell::AppHandle& app, const web::Url& url) {
  if (url.scheme() != CALLBACK_SCHEME) {
    return;
  }
  auto code = callback_code(url);
  if (!code) {
    return;  // e.g. an error report: a pending sign-in stays pending
  }
  auto* pending = app.try_state<PendingLogin>();
  if (pending == nullptr) {
    return;
  }
  auto taken = pending->take();
  if (!taken || !*taken) {
    return;
  }
  web::Url exchange = app_base_url();
  exchange.set_pathname(EXCHANGE_PATH);
  exchange.append_query_pair("code", *code);
  exchange.append_query_pair("verifier", (*taken)->text());
  taken->reset();  // wipes this copy; the exchange address carries the verifier from here on

  auto window = app.get_window("main");
  if (!window) {
    return;
  }
  (void)app.run_on_main_thread([window = std::move(*window), exchange = std::move(exchange)] {
    (void)window.navigate(exchange);
    (void)window.set_focus();
  });
}

}  // namespace pemvira::app
