#include "shell/gtk/gtk_drawing.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include "shell/gtk/gobject_ref.hpp"
#include "shell/gtk/gtk_backend.hpp"
#include "shell/gtk/gtk_drawing_choice.hpp"
#include "shell/gtk/renderer_record.hpp"

namespace pemvira::shell::gtk {
namespace {

namespace fs = std::filesystem;

// Where the probe's answer is kept: a cache, rebuilt by the next start when it is lost.
fs::path record_path() {
  return fs::path(g_get_user_cache_dir()) / kApplicationId / "display-renderer";
}

std::optional<RendererRecord> read_record() {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(record_path().c_str(), &contents, &length, nullptr)) {
    return std::nullopt;
  }
  auto record = parse_renderer_record(std::string_view(contents, length));
  g_free(contents);
  return record;
}

void write_record(const RendererRecord& record) {
  const auto text = format_renderer_record(record);
  const fs::path path = record_path();
  if (!text || g_mkdir_with_parents(path.parent_path().c_str(), 0700) != 0) {
    return;  // the next start probes again
  }
  // Written whole under another name and renamed, so that a reader never sees half a record.
  g_file_set_contents(path.c_str(), text->c_str(), static_cast<gssize>(text->size()), nullptr);
}

// The machine's graphics devices ("card0:i915 renderD128:i915"): which OpenGL a display offers
// follows from them and the display, so a new or removed GPU, or another driver, probes again.
std::string graphics_devices() {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/sys/class/drm", error)) {
    const std::string name = entry.path().filename().string();
    if (name.contains('-') || !(name.starts_with("card") || name.starts_with("renderD"))) {
      continue;  // a connector ("card0-HDMI-A-1") or the version file
    }
    std::error_code no_driver;
    const fs::path driver = fs::read_symlink(entry.path() / "device" / "driver", no_driver);
    found.push_back(name + ":" + (no_driver ? std::string("-") : driver.filename().string()));
  }
  std::ranges::sort(found);
  std::string devices;
  for (const auto& device : found) {
    devices += (devices.empty() ? "" : " ") + device;
  }
  return devices;
}

// A start that took a hardware renderer from the record checks it once the loop is idle, when
// GTK already draws with that OpenGL and asking costs a context: a different answer is recorded
// and holds from the next start on.
gboolean check_kept_renderer(gpointer data) {
  const auto* kept = static_cast<const RendererRecord*>(data);
  if (GdkDisplay* display = gdk_display_get_default()) {
    RendererRecord now{*kept};
    now.renderer = display_gl_renderer(display);
    if (now != *kept) {
      write_record(now);
    }
  }
  return G_SOURCE_REMOVE;
}

void delete_record(gpointer data) {
  delete static_cast<RendererRecord*>(data);
}

}  // namespace

std::optional<std::string> display_gl_renderer(GdkDisplay* display) {
  GError* error = nullptr;
  auto context = GObjectRef<GdkGLContext>::adopt(gdk_display_create_gl_context(display, &error));
  if (!context || !gdk_gl_context_realize(context.get(), &error)) {
    g_clear_error(&error);
    return std::nullopt;
  }
  gdk_gl_context_make_current(context.get());
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::optional<std::string> name;
  if (renderer != nullptr) {
    name = renderer;
  }
  gdk_gl_context_clear_current();
  return name;
}

void choose_gtk_drawing() {
  const char* user_choice = std::getenv("GSK_RENDERER");
  if (user_choice != nullptr && *user_choice != '\0') {
    return;  // the user's own choice for GTK, and no probe to pay for
  }
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) {
    return;
  }
  RendererRecord current{.display = gdk_display_get_name(display),
                         .devices = graphics_devices(),
                         .renderer = std::nullopt};
  if (auto kept = kept_renderer(read_record(), current.display, current.devices)) {
    // The probe costs tens of milliseconds before anything else can start (and, without a GPU,
    // maps Mesa's software rasteriser into a process that then draws with cairo).
    current.renderer = std::move(*kept);
    if (current.renderer && !is_software_gl_renderer(*current.renderer)) {
      g_idle_add_full(G_PRIORITY_LOW, check_kept_renderer, new RendererRecord(current),
                      delete_record);
    }
  } else {
    current.renderer = display_gl_renderer(display);
    write_record(current);
  }
  if (const auto choice = gtk_drawing_choice(std::nullopt, current.renderer)) {
    g_setenv("GSK_RENDERER", std::string(*choice).c_str(), TRUE);
  }
}

}  // namespace pemvira::shell::gtk
