/*
 * Turns the rule's verdict on a navigation into a policy decision, its effect or a written line. A
 * decision that proceeds_if_own asked for early waits in kept_ until route, called directly or
 * through held, takes it out for the same address. A commit ends the round: it empties kept_ and
 * the load-again mark, then either records the new trusted page or, for an address not of the web,
 * returns the last one.
 */
#include "shell/navigation/navigation_router.hpp"

#include "shell/navigation/navigation_rule.hpp"
#include "web/url.hpp"

namespace pemvira::shell::navigation {
namespace {

// "page#top" gives "page"; without a '#', find returns npos and substr keeps the whole text.
std::string without_fragment(std::string_view url) {
  return std::string(url.substr(0, url.find('#')));
}

bool of_the_web(std::string_view url) {
  const auto parsed = web::Url::parse(url);
  return parsed && (parsed->scheme() == "http" || parsed->scheme() == "https");
}

}  // namespace

NavigationRouter::NavigationRouter(const std::string& first_url, Decide decide, Say say)
    : app_(web::Origin::of(first_url)),
      decide_(std::move(decide)),
      say_(std::move(say)),
      last_trusted_(first_url) {}

NavigationDecision NavigationRouter::decision_for(const std::string& url) {
  const std::string address = without_fragment(url);
  // Newest first, so that of two decisions kept for one address the later one answers.
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
    if (it->first == address) {
      NavigationDecision decision = std::move(it->second);
      // A reverse iterator's base() lies one element further on, hence the step before it. Erasing
      // keeps one decision from serving two navigations.
      kept_.erase(std::next(it).base());
      return decision;
    }
  }
  return decide_(url);
}

void NavigationRouter::refuse(const std::string& url, const NavigationDecision& decision) {
  if (decision.effect) {
    decision.effect();
  } else {
    say_("[pemvira] nothing opens " + url + "; the window stays");
  }
}

bool NavigationRouter::route(const NavigationFacts& facts) {
  const Judgement judgement = judge(facts, app_);
  switch (judgement.verdict) {
    case Verdict::ask_policy: {
      const NavigationDecision decision = decision_for(facts.url);
      if (!decision.proceeds) {
        refuse(facts.url, decision);
      }
      return decision.proceeds;
    }
    case Verdict::hand_to_browser: {
      const NavigationDecision decision = decision_for(facts.url);
      // A decision that would let the window proceed is still refused here, since a frame started
      // the move.
      if (!decision.proceeds && decision.opens_outside) {
        decision.effect();
      } else {
        say_(frame_refusal(facts.url));
      }
      return false;
    }
    case Verdict::stay:
      say_(judgement.refusal);
      return false;
  }
  return false;
}

bool NavigationRouter::proceeds_if_own(const std::string& url) {
  constexpr std::size_t kKept = 16;
  NavigationDecision decision = decide_(url);
  const bool proceeds = decision.proceeds;
  kept_.emplace_back(without_fragment(url), std::move(decision));
  // The 17th decision drops the oldest, whose navigation then asks the policy anew.
  if (kept_.size() > kKept) {
    kept_.pop_front();
  }
  return proceeds;
}

NavigationRouter::HeldOutcome NavigationRouter::held(const NavigationFacts& facts) {
  if (facts.body) {
    say_("[pemvira] a form's data for " + facts.url +
         " was not sent: the window does not let it leave");
  }
  // The route comes first, so a refusal's effect runs even for a form.
  if (!route(facts) || facts.body) {
    return HeldOutcome::stays;  // a body is never sent again without its form
  }
  // Let in after all: its approval did not reach the web process that made the request. It is
  // loaded again as a plain navigation, once.
  if (without_fragment(loaded_again_) == without_fragment(facts.url)) {
    say_("[pemvira] the window's own navigation to " + facts.url +
         " was held back again; it stays");
    return HeldOutcome::stays;
  }
  // Set until the next commit: a second hold of this address then stays instead of looping.
  loaded_again_ = facts.url;
  return HeldOutcome::load_again;
}

std::optional<std::string> NavigationRouter::committed(const std::string& url, bool trusted) {
  loaded_again_.clear();
  kept_.clear();
  if (trusted) {
    last_trusted_ = url;
    return std::nullopt;
  }
  if (of_the_web(url)) {
    return std::nullopt;  // the engine's error page of a load that failed
  }
  say_("[pemvira] the window was given a page of no address (" + url +
       "); the last page comes back");
  return last_trusted_;
}

}  // namespace pemvira::shell::navigation
