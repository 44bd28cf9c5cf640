/*
 * Keeps each window's approved addresses and page origin, and passes them to the web processes in
 * two ways. Running processes get a message at each change; a new one gets the whole state as
 * start-up data, built by the hub from its registered gates. Both ways read the same fields, so a
 * change has to be stored as well as sent.
 */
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

constexpr std::size_t kInFlight = 64;

// Each of the 32 digits carries 4 bits, 128 in all; 16 divides the device's range evenly, so the
// remainder favours no digit.
std::string draw_secret() {
  std::random_device device;  // the operating system's entropy source
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 32; ++i) {
    text.push_back(kHex[device() % 16]);
  }
  return text;
}

// The error_code overload makes a missing or unreadable folder count as false instead of throwing.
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
  // Two steps up from the program: /opt/x/bin/program gives /opt/x, and the subfolder is added to
  // that. The installed folder is tried first.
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

GateHub::GateHub(const std::string& extension_folder)
    : context_(webkit_web_context_get_default()), secret_(draw_secret()) {
  // Set here rather than when the engine asks (initialize-web-process-extensions): the first web
  // process's sandbox is prepared before that, and would not hold the folder.
  webkit_web_context_set_web_process_extensions_directory(context_, extension_folder.c_str());
  webkit_web_context_set_web_process_extensions_initialization_user_data(context_,
                                                                         initialisation_data());
  g_signal_connect(context_, "initialize-web-process-extensions", G_CALLBACK(on_initialize), this);
}

GateHub::~GateHub() {
  // The default context outlives the hub and would otherwise call back into a destroyed object.
  g_signal_handlers_disconnect_by_data(context_, this);
}

std::optional<gate::Held> GateHub::held(std::string_view failing_uri) const {
  return gate::refused_original(secret_, failing_uri);
}

void GateHub::on_initialize(WebKitWebContext* context, gpointer self) {
  // Rebuilt for each starting process, since approvals and origins have changed since the
  // constructor set them.
  webkit_web_context_set_web_process_extensions_initialization_user_data(
      context, static_cast<GateHub*>(self)->initialisation_data());
}

// Merges the approvals of all windows into one list, but takes the origin and frame flag from the
// newest gate alone. The result is a floating reference, which the context's setter takes over.
GVariant* GateHub::initialisation_data() const {
  GVariantBuilder approvals;
  g_variant_builder_init(&approvals, G_VARIANT_TYPE("as"));
  for (const NavigationGate* gate : gates_) {
    for (const std::string& url : gate->in_flight_) {
      g_variant_builder_add(&approvals, "s", url.c_str());
    }
  }
  // Where the newest window's page is: a web process serves the pages of one window at a time.
  const NavigationGate* newest = gates_.empty() ? nullptr : gates_.back();
  return g_variant_new(
      "(ssb@as)", secret_.c_str(), newest != nullptr ? newest->top_origin_.c_str() : "",
      newest != nullptr && newest->foreign_frames_, g_variant_builder_end(&approvals));
}

NavigationGate::NavigationGate(WebKitWebView* view, GateHub& hub) : view_(view), hub_(hub) {
  hub_.gates_.push_back(this);
}

NavigationGate::~NavigationGate() {
  // initialisation_data follows these pointers, so a gate must leave the list before it is gone;
  // the hub therefore has to outlive its gates.
  std::erase(hub_.gates_, this);
}

void NavigationGate::send_to_all(WebKitUserMessage* message) {
  // To every web process: the one that makes the request may be another than the current one.
  webkit_web_context_send_message_to_all_extensions(webkit_web_view_get_context(view_), message);
}

void NavigationGate::approve(const std::string& url) {
  // Stored without its fragment, as take compares: an approval of /a#top matches a document from
  // /a. Approving an address twice makes two entries.
  in_flight_.push_back(gate::without_fragment(url));
  if (in_flight_.size() > kInFlight) {
    in_flight_.pop_front();
  }
  send_to_all(webkit_user_message_new(gate::kApprove, g_variant_new("(s)", url.c_str())));
}

bool NavigationGate::take(std::string_view url) {
  const auto found = std::find(in_flight_.begin(), in_flight_.end(), gate::without_fragment(url));
  if (found == in_flight_.end()) {
    return false;
  }
  // Erases a single entry, so a second approval of the same address stays for another document.
  in_flight_.erase(found);
  return true;
}

void NavigationGate::page_is(const std::string& origin, bool foreign_frames) {
  // Frame reports can come often with nothing new; only a real change is worth a message to every
  // process.
  if (origin == top_origin_ && foreign_frames == foreign_frames_) {
    return;
  }
  top_origin_ = origin;
  foreign_frames_ = foreign_frames;
  send_to_all(webkit_user_message_new(
      gate::kTopOrigin, g_variant_new("(sb)", origin.c_str(), foreign_frames ? TRUE : FALSE)));
}

void NavigationGate::forget() {
  if (in_flight_.empty()) {
    return;
  }
  in_flight_.clear();
  send_to_all(webkit_user_message_new(gate::kForget, nullptr));
}

}  // namespace pemvira::shell::gtk
