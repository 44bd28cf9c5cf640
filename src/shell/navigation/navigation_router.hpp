// The road of one window's navigations: the backend hands it the facts its engine reported, the
// rule judges them (navigation_rule.hpp), the policy is asked once per navigation and its effect
// (the browser, the sign-in) runs once, and every refusal writes its line. It also keeps what the
// window needs between navigations: the last page it trusted, and the one load again of an
// address the navigation gate held back although the policy let it in. Engine-free: the scripted
// backend drives it with facts.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/backend.hpp"
#include "shell/navigation/navigation_facts.hpp"
#include "web/origin.hpp"

namespace pemvira::shell::navigation {

class NavigationRouter {
 public:
  using Decide = std::function<NavigationDecision(std::string_view url)>;
  using Say = std::function<void(const std::string& line)>;

  // `first_url`: the window's first address, whose origin is the web application's and which is
  // the first page the window trusts. `decide` asks the policy; `say` writes a line.
  NavigationRouter(const std::string& first_url, Decide decide, Say say);

  // A navigation whose facts are all known: judged, then, if it is the window's to decide, the
  // policy's decision; a refusal runs its effect. True when the window goes ahead.
  bool route(const NavigationFacts& facts);

  // A navigation of the web whose starter the engine tells only later, should it turn out to be
  // the main frame's (WebKitGTK: the gate in the web process): the policy's decision is kept for
  // it, and nothing is done yet. True when it proceeds should it be the window's own.
  bool proceeds_if_own(const std::string& url);

  // What the window does about a main-frame request that the gate held back.
  enum class HeldOutcome {
    stays,       // decided here: the refusal's effect ran, or its line was written
    load_again,  // the window's own, let in after all: the window loads the address again
  };
  HeldOutcome held(const NavigationFacts& facts);

  // A main-frame document committed at `url`; `trusted` when a navigation the policy let in
  // brought it. The address to load instead, when it is a page of no address (about:blank, to
  // which a frame of another origin sent the window): the last page the window trusted.
  std::optional<std::string> committed(const std::string& url, bool trusted);

  const web::Origin& app_origin() const { return app_; }

 private:
  // The kept decision for `url`, else a new one.
  NavigationDecision decision_for(const std::string& url);
  // Acts on a refusal: runs its effect, or says that nothing opens the address.
  void refuse(const std::string& url, const NavigationDecision& decision);

  web::Origin app_;
  Decide decide_;
  Say say_;
  std::deque<std::pair<std::string, NavigationDecision>> kept_;
  std::string last_trusted_;
  // The address loaded again after the gate had held it back, until a document commits: held
  // back once more, it is not loaded a third time.
  std::string loaded_again_;
};

}  // namespace pemvira::shell::navigation
