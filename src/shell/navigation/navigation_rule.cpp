#include "shell/navigation/navigation_rule.hpp"

#include <string_view>

namespace pemvira::shell::navigation {
namespace {

// A data: address carries its whole document; the line names its start.
std::string shown(std::string_view url) {
  constexpr std::size_t kLongest = 200;
  if (url.size() <= kLongest) {
    return std::string(url);
  }
  return std::string(url.substr(0, kLongest)) + "...";
}

Judgement stay(std::string line) {
  return Judgement{Verdict::stay, std::move(line)};
}

bool documents_own(Starter starter) {
  return starter == Starter::window || starter == Starter::page || starter == Starter::app_frame;
}

}  // namespace

std::string frame_refusal(const std::string& url) {
  return "[pemvira] a frame of another origin tried to move the window to " + shown(url) +
         "; it stays";
}

Judgement judge(const NavigationFacts& facts, const web::Origin& app) {
  if (facts.history == History::move) {
    // The window's keys and a user's click are the page's; a move that neither started, by a
    // frame of another origin or (where the engine names no starter: WebKitGTK says
    // Sec-Fetch-Site "none" for any of them) beside one, may be that frame's history.back(), and
    // would drop what the page holds (it is loaded again): it is refused.
    const bool frame_may_have = facts.starter == Starter::foreign_frame ||
                                (facts.starter == Starter::unknown && facts.foreign_frames);
    if (facts.starter == Starter::window || facts.user_activation || !frame_may_have) {
      return Judgement{Verdict::ask_policy, {}};
    }
    return stay("[pemvira] a history move to " + shown(facts.url) +
                " that neither the window nor a click started was refused (a frame of another "
                "origin may have asked for it); the window stays");
  }
  if (facts.history == History::reload || documents_own(facts.starter)) {
    // A frame of another origin cannot reload the top document (location.reload() is not open
    // to it).
    return Judgement{Verdict::ask_policy, {}};
  }
  if (facts.starter == Starter::unknown) {
    // A document of the page that sends no Referer, beside a frame of another origin that could
    // have sent the same request.
    return stay("[pemvira] the window could not tell who started the move to " + shown(facts.url) +
                "; it stays");
  }
  // A frame of another origin never moves the window and never starts a sign-in; one the user
  // clicked may still hand the browser an address of its own site, never one of the
  // application's origin.
  const bool own_site =
      facts.site == StarterSite::same_origin || facts.site == StarterSite::same_site;
  if (facts.user_activation && own_site && !web::Origin::of(facts.url).same_origin(app)) {
    return Judgement{Verdict::hand_to_browser, {}};
  }
  return stay(frame_refusal(facts.url));
}

Judgement judge_data_download(const NavigationFacts& facts) {
  const bool page_own =
      facts.starter == Starter::window || facts.starter == Starter::page ||
      facts.starter == Starter::app_frame ||
      (facts.starter == Starter::unknown && (facts.user_activation || !facts.foreign_frames));
  if (page_own) {
    return Judgement{Verdict::ask_policy, {}};
  }
  return stay("[pemvira] refused a download that a frame of another origin may have started: " +
              shown(facts.url));
}

}  // namespace pemvira::shell::navigation
