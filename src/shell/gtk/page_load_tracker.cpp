#include "shell/gtk/page_load_tracker.hpp"

namespace pemvira::shell::gtk {

bool PageLoadTracker::load_started() {
  current_approved_ = approved_;
  approved_ = false;
  provisional_ = true;
  return current_approved_;
}

void PageLoadTracker::load_committed() {
  provisional_ = false;
  committed_approved_ = current_approved_;
}

void PageLoadTracker::load_failed() {
  // The FINISHED that follows belongs to a load that did not load; a provisional failure leaves the
  // previous document in place.
  current_approved_ = false;
  provisional_ = false;
}

bool PageLoadTracker::load_finished() {
  provisional_ = false;
  const bool report = current_approved_;
  current_approved_ = false;
  return report;
}

}  // namespace pemvira::shell::gtk
