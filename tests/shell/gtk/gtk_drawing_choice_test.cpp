#include "shell/gtk/gtk_drawing_choice.hpp"

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace pemvira::shell::gtk {
namespace {

struct Case {
  std::optional<std::string_view> user_choice;
  std::optional<std::string_view> gl_renderer;
  std::optional<std::string_view> expected;
};

class GtkDrawingChoiceTest : public ::testing::TestWithParam<Case> {};

TEST_P(GtkDrawingChoiceTest, Table) {
  const Case& c = GetParam();
  EXPECT_EQ(gtk_drawing_choice(c.user_choice, c.gl_renderer), c.expected);
}

constexpr std::optional<std::string_view> kNone;
constexpr std::optional<std::string_view> kCairo = "cairo";

INSTANTIATE_TEST_SUITE_P(
    All, GtkDrawingChoiceTest,
    ::testing::Values(
        // Mesa's software rasterisers, as their contexts name themselves: cairo instead.
        Case{kNone, "llvmpipe (LLVM 15.0.6, 256 bits)", kCairo}, Case{kNone, "softpipe", kCairo},
        Case{kNone, "Software Rasterizer", kCairo}, Case{kNone, "Mesa DRI swrast", kCairo},
        Case{kNone, "LLVMPIPE (LLVM 16.0.6, 128 bits)", kCairo},
        // Hardware renderers: GTK's own choice.
        Case{kNone, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", kNone},
        Case{kNone, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", kNone},
        Case{kNone, "NVIDIA GeForce RTX 3060/PCIe/SSE2", kNone},
        Case{kNone, "virgl (Intel(R) UHD Graphics 630)", kNone},
        // No OpenGL at all: GTK falls back to cairo by itself.
        Case{kNone, kNone, kNone},
        // What the user chose for GTK stands, even on a software rasteriser.
        Case{"gl", "llvmpipe (LLVM 15.0.6, 256 bits)", kNone},
        Case{"vulkan", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", kNone},
        // An empty setting is no choice.
        Case{"", "llvmpipe (LLVM 15.0.6, 256 bits)", kCairo}));

}  // namespace
}  // namespace pemvira::shell::gtk
