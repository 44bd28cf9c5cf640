#include "main/setup_hook.hpp"

#include <atomic>
#include <string_view>
#include <vector>

#include "main/app_flags.hpp"
#include "shell/window_builder.hpp"

namespace pemvira::app {

web::Url main_window_url(const web::Url& base) {
  web::Url url = base;
  url.append_query_pair("client", "desktop");
  return url;
}

std::expected<void, shell::ShellError> run_setup(const shell::AppHandle& app,
                                                 const SetupParts& parts) {
  const web::Url base = parts.base_url();

  auto window = shell::WindowBuilder(app, MAIN_WINDOW_LABEL, main_window_url(base))
                    .title(MAIN_WINDOW_TITLE)
                    .inner_size(MAIN_WINDOW_WIDTH, MAIN_WINDOW_HEIGHT)
                    .min_inner_size(MAIN_WINDOW_MIN_WIDTH, MAIN_WINDOW_MIN_HEIGHT)
                    // The hook keeps its own handle for the life of the web view.
                    .on_navigation([app, decide = parts.decide_navigation](const web::Url& url) {
                      return decide(app, url);
                    })
                    .on_page_load([](shell::LoadEvent event, std::string_view) {
                      if (event == shell::LoadEvent::finished) {
                        PAGE_EVER_LOADED.store(true, std::memory_order_relaxed);
                      }
                    })
                    .build();
  if (!window) {
    return std::unexpected(window.error());
  }
  // The window handle is not kept: whoever needs it asks for the window labelled "main".

  auto deliver = [app, callback = parts.handle_callback](const std::vector<web::Url>& urls) {
    for (const auto& url : urls) {
      callback(app, url);
    }
  };
  // Later deliveries reach the listener; the ones that came before it (the launch) are asked for.
  app.url_scheme().on_open_url(deliver);
  auto launched = app.url_scheme().get_current();
  if (launched && launched->has_value()) {
    deliver(**launched);
  }
  return {};
}

}  // namespace pemvira::app
