// The one rule for a navigation of a window's main frame, from the facts an engine reports
// (navigation_facts.hpp) and the web application's origin. Pure, so that every case is a table
// test and both engines share it.
#pragma once

#include <string>

#include "shell/navigation/navigation_facts.hpp"
#include "web/origin.hpp"

namespace pemvira::shell::navigation {

enum class Verdict {
  ask_policy,       // the window's own: the navigation policy decides it and its effect runs
  hand_to_browser,  // a clicked frame's address of its own site: the browser may get it, when
                    // the policy sends it there anyway; the window stays
  stay,             // the window stays as it is, and says why (`refusal`)
};

struct Judgement {
  Verdict verdict = Verdict::stay;
  // For `stay`: the line the window writes, "[pemvira] ..." with the address in it.
  std::string refusal;
  friend bool operator==(const Judgement&, const Judgement&) = default;
};

// `app`: the origin of the window's first address (the web application's).
Judgement judge(const NavigationFacts& facts, const web::Origin& app);

// A data: address that the window would save instead of show, in any frame: the engine names no
// frame for it (no frame, no Referer; measured with WebKitGTK 2.50.6), so it is the page's only
// when a user's gesture started it or the page holds no frame of another origin. A blob: address
// carries its maker's origin and is judged by it when the download starts (shell/downloads.hpp).
Judgement judge_data_download(const NavigationFacts& facts);

// The line the window writes when a frame of another origin tried to move it; also when it could
// not hand a clicked frame's address to the browser.
std::string frame_refusal(const std::string& url);

}  // namespace pemvira::shell::navigation
