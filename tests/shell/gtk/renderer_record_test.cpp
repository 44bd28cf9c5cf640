/*
 * Checks the text form of a renderer record and the rule for using a stored one again. What
 * format_renderer_record writes has to come back equal from parse_renderer_record, a record that
 * could not come back is refused at writing, and text that departs from the written form is
 * refused at reading. kept_renderer then gives the stored renderer only when display and devices
 * both match the present ones.
 */
#include "shell/gtk/renderer_record.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pemvira::shell::gtk {
namespace {

const RendererRecord kSoftware{":0", "card0:virtio_gpu renderD128:virtio_gpu",
                               "llvmpipe (LLVM 15.0.6, 256 bits)"};
// Empty devices and an absent renderer are legal values, so they too have to survive the round
// trip.
const RendererRecord kNoOpenGl{"wayland-0", "", std::nullopt};

TEST(RendererRecordTest, ReadsBackWhatItWrote) {
  for (const auto& record :
       {kSoftware, kNoOpenGl, RendererRecord{":1", "card0:i915", "renderer=with = signs"}}) {
    const auto text = format_renderer_record(record);
    ASSERT_TRUE(text);
    EXPECT_EQ(parse_renderer_record(*text), record) << *text;
  }
}

TEST(RendererRecordTest, WritesNothingItCouldNotReadBack) {
  // The text holds one field per line, so a line break inside a value would make its tail read as
  // a line of its own.
  EXPECT_FALSE(format_renderer_record({":0", "card0:i915", "two\nlines"}));
  EXPECT_FALSE(format_renderer_record({":0\r", "card0:i915", std::nullopt}));
}

TEST(RendererRecordTest, RefusesAnyOtherText) {
  const std::string whole = *format_renderer_record(kSoftware);
  for (const std::string& text : std::vector<std::string>{
           std::string(),                            // nothing
           whole.substr(0, whole.size() - 1),        // cut short
           whole.substr(0, whole.find("devices=")),  // the devices line lost
           "devices=\nrenderer=x\n",                 // no display line
           whole + "display=:1\n",                   // a field twice
           whole + "colour=blue\n",                  // an unknown line
           "display=:0\n\ndevices=\n",               // an empty line
       }) {
    EXPECT_FALSE(parse_renderer_record(text)) << text;
  }
}

TEST(RendererRecordTest, KeptOnlyForTheSameDisplayAndDevices) {
  // The outer optional says whether the record applies, the inner one is the stored answer itself.
  EXPECT_EQ(kept_renderer(kSoftware, ":0", "card0:virtio_gpu renderD128:virtio_gpu"),
            std::optional<std::optional<std::string>>(kSoftware.renderer));
  // "No OpenGL" is an answer too, not a missing one.
  EXPECT_EQ(kept_renderer(kNoOpenGl, "wayland-0", ""),
            std::optional<std::optional<std::string>>(std::optional<std::string>()));
  EXPECT_FALSE(kept_renderer(kSoftware, ":10", "card0:virtio_gpu renderD128:virtio_gpu"));
  EXPECT_FALSE(kept_renderer(kSoftware, ":0", "card0:i915 renderD128:i915"));
  EXPECT_FALSE(kept_renderer(kSoftware, ":0", ""));
  EXPECT_FALSE(kept_renderer(std::nullopt, ":0", ""));
}

}  // namespace
}  // namespace pemvira::shell::gtk
