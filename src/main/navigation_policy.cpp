#include "main/navigation_policy.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "main/app_flags.hpp"
#include "main/base_url.hpp"
#include "main/sign_in.hpp"
#include "pemvira/build_settings.hpp"

namespace pemvira::app {
namespace {

constexpr std::string_view SIGN_IN_START_PATH = "/api/auth/cognito/login";
constexpr std::string_view ADMIN_PATH = "/admin";
constexpr std::string_view ADMIN_AREA_PREFIX = "/admin/";
constexpr std::string_view AUTHORIZE_PATH = "/oauth2/authorize";
constexpr std::string_view RECOVERY_PATH = "/settings";

// Schemes the system's default handler may be asked to open: a page must not be able to make the
// program open local files or launch whatever application claims some other scheme.
constexpr std::array<std::string_view, 4> OPENABLE_SCHEMES = {"http", "https", "mailto", "tel"};

// Scheme, host and effective port compared as they are written: unlike the origin of the URL
// Standard, a blob: URL never counts as the web application's own.
bool same_origin_as_app(const web::Url& url, const web::Url& base) {
  return url.scheme() == base.scheme() && url.serialized_host() == base.serialized_host() &&
         url.effective_port() == base.effective_port();
}

// `domain` itself or any subdomain of it.
bool host_in_domain(std::string_view host, std::string_view domain) {
  if (host == domain) {
    return true;
  }
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

bool on_sign_in_service(const web::Url& url) {
  const auto& host = url.serialized_host();
  return url.scheme() == "https" && host &&
         (host_in_domain(*host, build::COGNITO_DOMAIN) ||
          host_in_domain(*host, build::AUTH_DOMAIN));
}

bool openable(const web::Url& url);

void open_outside(const shell::AppHandle& app, const web::Url& url) {
  if (openable(url)) {
    (void)app.opener().open_url(url.href());  // a failure is ignored: the answer stays false
  }
}

// Only while no page has ever loaded, and only the first time in the process; the flag is
// consumed before the window is looked up.
void recover_blank_window_once(const shell::AppHandle& app) {
  if (PAGE_EVER_LOADED.load(std::memory_order_relaxed)) {
    return;
  }
  if (BLANK_RECOVERY_USED.exchange(true)) {
    return;
  }
  escape_blank_window(app);
}

enum class Destination {
  window,      // stays in the window
  sign_in,     // the desktop sign-in starts
  admin_area,  // the opener, then the blank-window check
  outside,     // the opener
};

Destination destination_of(const web::Url& url) {
  const web::Url base = app_base_url();
  if (same_origin_as_app(url, base)) {
    const std::string path = url.pathname();
    if (path == SIGN_IN_START_PATH) {
      return Destination::sign_in;
    }
    if (path == ADMIN_PATH || path.starts_with(ADMIN_AREA_PREFIX)) {
      return Destination::admin_area;
    }
    return Destination::window;
  }
  if (on_sign_in_service(url)) {
    return url.pathname().starts_with(AUTHORIZE_PATH) ? Destination::outside : Destination::window;
  }
  return Destination::outside;
}

bool openable(const web::Url& url) {
  for (auto scheme : OPENABLE_SCHEMES) {
    if (url.scheme() == scheme) {
      return true;
    }
  }
  return false;
}

}  // namespace

shell::NavigationDecision decide_navigation(const shell::AppHandle& app, const web::Url& url) {
  switch (destination_of(url)) {
    case Destination::window:
      return shell::NavigationDecision{};
    case Destination::sign_in:
      // start_login answers false: the sign-in goes through the browser.
      return shell::NavigationDecision{
          .proceeds = false,
          .opens_outside = false,
          .effect = [app, url] { (void)start_login(app, url); },
      };
    case Destination::admin_area:
      return shell::NavigationDecision{
          .proceeds = false,
          .opens_outside = openable(url),
          .effect =
              [app, url] {
                open_outside(app, url);
                recover_blank_window_once(app);
              },
      };
    case Destination::outside:
      if (!openable(url)) {
        return shell::NavigationDecision{.proceeds = false};  // nothing opens it
      }
      return shell::NavigationDecision{
          .proceeds = false,
          .opens_outside = true,
          .effect = [app, url] { open_outside(app, url); },
      };
  }
  return shell::NavigationDecision{.proceeds = false};
}

bool allow_navigation(const shell::AppHandle& app, const web::Url& url) {
  const shell::NavigationDecision decision = decide_navigation(app, url);
  if (decision.effect) {
    decision.effect();
  }
  return decision.proceeds;
}

void escape_blank_window(const shell::AppHandle& app) {
  auto window = app.get_window("main");
  if (!window) {
    return;
  }
  web::Url target = app_base_url();
  target.set_pathname(RECOVERY_PATH);
  target.append_query_pair("client", "desktop");
  // Neither a failed dispatch nor a failed navigation is reported.
  (void)app.run_on_main_thread(
      [window = std::move(*window), target = std::move(target)] { (void)window.navigate(target); });
}

}  // namespace pemvira::app
