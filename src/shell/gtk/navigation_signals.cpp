#include "shell/gtk/navigation_signals.hpp"

#include <cstdio>
#include <iterator>

#include "shell/downloads.hpp"
#include "shell/navigation/navigation_rule.hpp"
#include "web/origin.hpp"
#include "web/url.hpp"

namespace pemvira::shell::gtk {
namespace {

using navigation::History;
using navigation::NavigationFacts;
using navigation::same_document_address;
using navigation::Starter;

std::string view_uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

bool listed_in(GList* items, const std::string& url) {
  bool found = false;
  for (GList* item = items; item != nullptr && !found; item = item->next) {
    const char* uri =
        webkit_back_forward_list_item_get_uri(WEBKIT_BACK_FORWARD_LIST_ITEM(item->data));
    found = uri != nullptr && same_document_address(uri, url);
  }
  g_list_free(items);
  return found;
}

// A reload of the shown page, or a move through the main frame's own back-forward list (which
// holds only addresses of the main frame). WebKit moves the list's cursor to the item it goes to
// before it asks (and back again when refused), so the target is the current item by then.
History main_frame_history(WebKitWebView* view, WebKitNavigationAction* action,
                           const std::string& url) {
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return same_document_address(view_uri(view), url) ? History::reload : History::none;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: {
      WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view);
      WebKitBackForwardListItem* current = webkit_back_forward_list_get_current_item(list);
      const char* current_uri =
          current != nullptr ? webkit_back_forward_list_item_get_uri(current) : nullptr;
      return (current_uri != nullptr && same_document_address(current_uri, url)) ||
                     listed_in(webkit_back_forward_list_get_back_list(list), url) ||
                     listed_in(webkit_back_forward_list_get_forward_list(list), url)
                 ? History::move
                 : History::none;
    }
    default:
      return History::none;
  }
}

}  // namespace

NavigationSignals::NavigationSignals(Parts parts)
    : id_(parts.id),
      events_(*parts.events),
      view_(parts.view),
      downloads_(*parts.downloads),
      retries_(*parts.retries),
      crashes_(*parts.crashes),
      frames_(*parts.frames),
      activation_(*parts.activation),
      load_(std::move(parts.load)),
      gate_(parts.view, *parts.gates),
      router_(
          parts.first_url, [this](std::string_view url) { return events_.on_navigation(id_, url); },
          [this](const std::string& line) { say(line); }) {
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
}

NavigationSignals::~NavigationSignals() {
  g_signal_handlers_disconnect_by_data(view_, this);
}

void NavigationSignals::say(const std::string& line) const {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

NavigationFacts NavigationSignals::facts(std::string url, Starter starter,
                                         bool user_activation) const {
  return NavigationFacts{
      .url = std::move(url),
      .starter = starter,
      .user_activation = user_activation,
      .foreign_frames = frames_.holds_other_origin_than(top_origin_),
  };
}

void NavigationSignals::frames_changed() {
  gate_.page_is(top_origin_, frames_.holds_other_origin_than(top_origin_));
}

gboolean NavigationSignals::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                             WebKitPolicyDecisionType type, gpointer self) {
  auto& signals = *static_cast<NavigationSignals*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      signals.navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);  // the application opens no other window
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return signals.response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    default:
      return FALSE;
  }
}

void NavigationSignals::navigation_action(WebKitNavigationPolicyDecision* navigation) {
  WebKitPolicyDecision* decision = WEBKIT_POLICY_DECISION(navigation);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
  const bool requested = !requested_url_.empty() && url == requested_url_;
  if (requested) {
    requested_url_.clear();
  }
  const auto parsed = web::Url::parse(url);
  const std::string scheme = parsed ? parsed->scheme() : std::string();
  if (parsed && is_download_address(*parsed)) {
    decide_download(decision, facts(url, requested ? Starter::window : Starter::unknown, gesture));
    return;
  }
  const History history = main_frame_history(view_, action, url);
  if (requested || history != History::none) {
    NavigationFacts known = facts(url, Starter::window, gesture);
    known.history = history;
    if (history == History::move) {
      // Back and forward carry no user gesture in WebKitGTK, and no starter: the window's keys
      // say it was the window, a click in the view a moment ago that it was the user.
      const std::string asked = std::exchange(window_history_, std::string());
      known.starter =
          !asked.empty() && same_document_address(asked, url) ? Starter::window : Starter::unknown;
      known.user_activation = gesture || activation_.active();
    } else if (history == History::reload && !requested) {
      known.starter = Starter::page;  // location.reload(): not open to a frame of another origin
    }
    decide_for_page(decision, known);
    return;
  }
  if (scheme == "about") {
    // Frames are made with about:blank and about:srcdoc all the time; the main frame is never
    // left with such a document (committed).
    webkit_policy_decision_use(decision);
    return;
  }
  if (scheme != "http" && scheme != "https") {
    // No request that the gate could see: decided as the page's own, as always (a mail or
    // telephone address goes to its handler, other schemes nowhere, and the window says so).
    decide_for_page(decision, facts(url, Starter::page, gesture));
    return;
  }
  // The gate holds back a main-frame request that is not the window's own or not approved
  // (plain http included: an embedded frame's to plain http beside a page of https the engine
  // then refuses as mixed content, after it asked).
  decide_for_any_frame(decision, action, url);
}

void NavigationSignals::decide_download(WebKitPolicyDecision* decision, NavigationFacts facts) {
  if (web::Url::parse(facts.url)->scheme() == "data") {
    const navigation::Judgement judgement = navigation::judge_data_download(facts);
    if (judgement.verdict == navigation::Verdict::stay) {
      say(judgement.refusal);
      webkit_policy_decision_ignore(decision);
      return;
    }
  }
  // Whether it is the web application's is settled when the download starts (a blob: carries
  // the origin of the document that made it).
  downloads_.take_navigation(decision);
}

void NavigationSignals::decide_for_page(WebKitPolicyDecision* decision,
                                        const NavigationFacts& facts) {
  if (router_.route(facts)) {
    loads_.navigation_approved(facts.url);
    gate_.approve(facts.url);
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
}

void NavigationSignals::decide_for_any_frame(WebKitPolicyDecision* decision,
                                             WebKitNavigationAction* action,
                                             const std::string& url) {
  constexpr std::size_t kRemembered = 16;
  gestures_.emplace_back(url, webkit_navigation_action_is_user_gesture(action) != FALSE);
  if (gestures_.size() > kRemembered) {
    gestures_.pop_front();
  }
  // Nothing is done for it yet: should it be the window's own and refused, the gate holds its
  // request back and the router acts then, on the decision it keeps (held).
  if (router_.proceeds_if_own(url)) {
    gate_.approve(url);
  }
  webkit_policy_decision_use(decision);
}

bool NavigationSignals::take_user_gesture(const std::string& url) {
  for (auto it = gestures_.rbegin(); it != gestures_.rend(); ++it) {
    if (same_document_address(it->first, url)) {
      const bool gesture = it->second;
      gestures_.erase(std::next(it).base());
      return gesture;
    }
  }
  return false;
}

void NavigationSignals::held(const gate::Held& held) {
  NavigationFacts facts = this->facts(held.url, held.facts.starter, take_user_gesture(held.url));
  facts.site = held.facts.site;
  facts.body = held.facts.body;
  if (router_.held(facts) == navigation::NavigationRouter::HeldOutcome::load_again) {
    load_(held.url);
  }
}

gboolean NavigationSignals::response(WebKitResponsePolicyDecision* response) {
  const std::string url =
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) {
    // An embedded frame's document: the engine's to show, but not to save for a frame of another
    // origin.
    return downloads_.refuse_frame_response(response) ? TRUE : FALSE;
  }
  if (!loads_.response_arrived(url)) {
    // Either the gate let it leave as the window's own, on the policy's approval, or it is a
    // document for the main frame that the policy never approved (one the gate did not see):
    // decided here, before it shows.
    if (!gate_.take(url) && !router_.route(facts(url, Starter::page, false))) {
      webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(response));
      return TRUE;
    }
    loads_.navigation_approved(url);
    loads_.response_arrived(url);
  }
  if (retries_.decide_response(response)) {
    return TRUE;  // a server away for a moment: retried, not shown
  }
  return FALSE;  // the engine's default: shown, or not if it cannot be
}

void NavigationSignals::committed(const std::string& url) {
  // A move of the keys within the document (an entry the page pushed) asks nothing: it is over.
  window_history_.clear();
  loads_.load_committed(url);
  gate_.forget();
  top_origin_ = web::Origin::of(url).serialize();
  frames_changed();
  const bool trusted = loads_.document_trusted();
  if (trusted) {
    crashes_.committed(url);
  }
  if (auto back = router_.committed(url, trusted)) {
    load_(*back);
  }
}

void NavigationSignals::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto& signals = *static_cast<NavigationSignals*>(self);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      // The web view still shows the previous address while a page's own navigation starts.
      if (auto approved = signals.loads_.load_started()) {
        signals.retries_.load_started(*approved);
        signals.events_.on_page_load(signals.id_, LoadEvent::started, *approved);
      }
      break;
    case WEBKIT_LOAD_COMMITTED:
      signals.committed(view_uri(view));
      break;
    case WEBKIT_LOAD_FINISHED:
      if (signals.loads_.load_finished()) {
        signals.retries_.page_loaded();
        signals.events_.on_page_load(signals.id_, LoadEvent::finished, view_uri(view));
      }
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
  }
}

gboolean NavigationSignals::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri,
                                           GError* error, gpointer self) {
  auto& signals = *static_cast<NavigationSignals*>(self);
  const std::string url = failing_uri != nullptr ? failing_uri : "";
  signals.gate_.forget();
  if (auto held = signals.gate_.held(url)) {
    // The gate held the request back before it left; the previous page stays while the window
    // decides (and no error page is shown for the gate's own address).
    signals.loads_.load_failed(url);
    signals.held(*held);
    return TRUE;
  }
  if (signals.loads_.load_failed(url) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return FALSE;  // the engine shows its error page (none for a cancelled or refused load)
  }
  // A main-frame load the policy never saw failed before its response (plain http beside a page of
  // plain http): its error page would put the address in the window. The router decides it now;
  // refused, the previous page stays.
  return signals.router_.route(signals.facts(url, Starter::page, false)) ? FALSE : TRUE;
}

}  // namespace pemvira::shell::gtk
