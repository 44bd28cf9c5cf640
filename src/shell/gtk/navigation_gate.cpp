#include "shell/gtk/navigation_gate.hpp"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <random>
#include <system_error>

#include "shell/gtk/web_extension/gate_protocol.hpp"

#ifndef PEMVIRA_EXTENSIONS_SUBDIR
#error "PEMVIRA_EXTENSIONS_SUBDIR names the installed extension folder below the prefix"
#endif

namespace pemvira::shell::gtk {
namespace {

namespace fs = std::filesystem;

// The approvals in flight, also handed to every web process that starts later (one started for a
// navigation to another site takes it over from the current one). Bounded: the window cannot tell
// which of them an embedded frame's navigation used up in the web process.
constexpr std::size_t kInFlight = 64;
std::deque<std::string>& in_flight() {
  static std::deque<std::string> approvals;
  return approvals;
}

void send_to_all(WebKitWebView* view, WebKitUserMessage* message) {
  webkit_web_context_send_message_to_all_extensions(webkit_web_view_get_context(view), message);
}

// The origin of the window's committed main-frame document.
std::string& top_origin() {
  static std::string value;
  return value;
}

// Drawn once, before the first web process starts.
std::string& secret() {
  static std::string value;
  return value;
}

std::string draw_secret() {
  std::random_device device;  // the operating system's entropy source
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 32; ++i) {
    text.push_back(kHex[device() % 16]);
  }
  return text;
}

GVariant* initialisation_data() {
  GVariantBuilder approvals;
  g_variant_builder_init(&approvals, G_VARIANT_TYPE("as"));
  for (const std::string& url : in_flight()) {
    g_variant_builder_add(&approvals, "s", url.c_str());
  }
  return g_variant_new("(ss@as)", secret().c_str(), top_origin().c_str(),
                       g_variant_builder_end(&approvals));
}

void on_initialize_extensions(WebKitWebContext* context, gpointer) {
  webkit_web_context_set_web_process_extensions_initialization_user_data(context,
                                                                         initialisation_data());
}

bool holds_module(const fs::path& folder) {
  std::error_code error;
  return fs::is_regular_file(folder / gate::kModuleName, error);
}

}  // namespace

std::expected<std::string, std::string> find_web_process_extensions() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    return std::unexpected("cannot tell where the program is: " + error.message());
  }
  const fs::path installed = program.parent_path().parent_path() / PEMVIRA_EXTENSIONS_SUBDIR;
  const fs::path built = program.parent_path() / "web-process-extensions";
  for (const fs::path& folder : {installed, built}) {
    if (holds_module(folder)) {
      return folder.string();
    }
  }
  return std::unexpected(std::string("the web process extension ") + gate::kModuleName +
                         " is missing (looked in " + installed.string() + " and " + built.string() +
                         ")");
}

void install_navigation_gate(const std::string& folder) {
  secret() = draw_secret();
  WebKitWebContext* context = webkit_web_context_get_default();
  // Set here rather than when the engine asks (initialize-web-process-extensions): the first web
  // process's sandbox is prepared before that, and would not hold the folder.
  webkit_web_context_set_web_process_extensions_directory(context, folder.c_str());
  webkit_web_context_set_web_process_extensions_initialization_user_data(context,
                                                                         initialisation_data());
  g_signal_connect(context, "initialize-web-process-extensions",
                   G_CALLBACK(on_initialize_extensions), nullptr);
}

std::optional<gate::Held> held_by_gate(std::string_view failing_uri) {
  return gate::refused_original(secret(), failing_uri);
}

void NavigationGate::approve(const std::string& url) {
  in_flight().push_back(gate::without_fragment(url));
  if (in_flight().size() > kInFlight) {
    in_flight().pop_front();
  }
  // To every web process: the one that makes the request may be another than the current one.
  send_to_all(view_, webkit_user_message_new(gate::kApprove, g_variant_new("(s)", url.c_str())));
}

bool NavigationGate::take(std::string_view url) {
  auto& approvals = in_flight();
  const auto found = std::find(approvals.begin(), approvals.end(), gate::without_fragment(url));
  if (found == approvals.end()) {
    return false;
  }
  approvals.erase(found);
  return true;
}

void NavigationGate::committed(const std::string& origin) {
  top_origin() = origin;
  send_to_all(view_,
              webkit_user_message_new(gate::kTopOrigin, g_variant_new("(s)", origin.c_str())));
}

void NavigationGate::forget() {
  if (in_flight().empty()) {
    return;
  }
  in_flight().clear();
  send_to_all(view_, webkit_user_message_new(gate::kForget, nullptr));
}

}  // namespace pemvira::shell::gtk
