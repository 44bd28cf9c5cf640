#include "shell/navigation/page_load_tracker.hpp"

#include <utility>

namespace pemvira::shell::navigation {

bool same_document_address(std::string_view a, std::string_view b) {
  return a.substr(0, a.find('#')) == b.substr(0, b.find('#'));
}

void PageLoadTracker::navigation_approved(std::string url) {
  approved_ = std::move(url);
}

bool PageLoadTracker::response_arrived(std::string_view url) {
  current_responded_ = true;
  current_approved_ = approved_ && same_document_address(*approved_, url);
  approved_.reset();
  return current_approved_;
}

std::optional<std::string> PageLoadTracker::load_started() {
  current_approved_ = false;
  current_responded_ = false;
  provisional_ = true;
  return approved_;
}

void PageLoadTracker::load_committed(std::string_view url) {
  provisional_ = false;
  if (!current_responded_ && approved_ && same_document_address(*approved_, url)) {
    current_approved_ = true;
    approved_.reset();
  }
  committed_approved_ = current_approved_;
}

bool PageLoadTracker::load_failed(std::string_view url) {
  const bool approved = current_approved_ || (approved_ && same_document_address(*approved_, url));
  // The FINISHED that follows belongs to a load that did not load, and the error page that comes
  // next is not what was approved. A provisional failure leaves the previous document in place.
  approved_.reset();
  current_approved_ = false;
  provisional_ = false;
  return approved;
}

bool PageLoadTracker::load_finished() {
  provisional_ = false;
  const bool report = current_approved_;
  current_approved_ = false;
  return report;
}

}  // namespace pemvira::shell::navigation
