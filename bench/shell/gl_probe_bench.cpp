// The cost of asking the display for its OpenGL renderer, as the application does once before its
// first window: run in a fresh process (the first context on a display pays for loading the
// driver), prints the renderer and the milliseconds the probe took. startup_bench.sh runs it.
#include <chrono>
#include <cstdio>

#include <gtk/gtk.h>

#include "shell/gtk/gtk_drawing.hpp"

int main() {
  if (!gtk_init_check()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto renderer = pemvira::shell::gtk::display_gl_renderer(gdk_display_get_default());
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  std::printf("%.2f ms\t%s\n", took.count(), renderer ? renderer->c_str() : "(no OpenGL)");
  return 0;
}
