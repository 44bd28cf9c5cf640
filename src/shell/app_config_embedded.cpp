// The manifest texts as the build embedded them, and the production origin of the build.
#include "pemvira/build_settings.hpp"
#include "pemvira/manifest_files.hpp"
#include "shell/app_config.hpp"

namespace pemvira::shell {

ManifestTexts embedded_manifest_texts() {
  namespace files = pemvira::embedded::manifest;
  return ManifestTexts{
      .config = files::app_json,
      .app_permissions = files::permissions_json,
      .capabilities = {files::capability_default_json, files::capability_meeting_capture_json},
      .shell_permissions = files::shell_permission_sets_json,
      .production_origin = pemvira::build::PRODUCTION_ORIGIN,
      .window_icon_rgba = files::window_icon_rgba,
  };
}

}  // namespace pemvira::shell
