/*
 * Keeps two bounded stacks of view places: a jump pushes onto back_ and clears forward_, and each
 * step back or forward moves the current place onto the other stack.
 */
#include "app/navigation_history.h"

namespace pdf_app {

namespace {

// Appends at the newest end; past the limit the oldest entries, at the front, go first.
void push_bounded(std::deque<ViewPlace>& places, const ViewPlace& place) {
  places.push_back(place);
  while (places.size() > kNavigationHistoryLimit) places.pop_front();
}

}  // namespace

void NavigationHistory::push(const ViewPlace& from) {
  push_bounded(back_, from);
  forward_.clear();
}

std::optional<ViewPlace> NavigationHistory::back(const ViewPlace& current) {
  if (back_.empty()) return std::nullopt;
  const ViewPlace to = back_.back();
  back_.pop_back();
  push_bounded(forward_, current);
  return to;
}

std::optional<ViewPlace> NavigationHistory::forward(const ViewPlace& current) {
  if (forward_.empty()) return std::nullopt;
  const ViewPlace to = forward_.back();
  forward_.pop_back();
  push_bounded(back_, current);
  return to;
}

}  // namespace pdf_app
