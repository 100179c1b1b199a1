#pragma once
// The places a reader jumped from, for going back (Alt+Left) and forward
// again (Alt+Right), as a browser does. A jump (a link, a go-to-page, an
// outline entry) remembers where the view was and forgets the places ahead.
// Bounded: past kNavigationHistoryLimit the oldest place goes. UI thread only.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace pdf_app {

inline constexpr std::size_t kNavigationHistoryLimit = 100;

// Where the view is: the page (from 1) at the top of the view, how far down
// that page the view's top is (points), and the horizontal offset (points).
struct ViewPlace {
  std::uint64_t page = 1;
  double y = 0;
  double x = 0;
  friend bool operator==(const ViewPlace&, const ViewPlace&) = default;
};

class NavigationHistory {
 public:
  // Remembers `from`, the place a jump leaves; the places ahead are dropped.
  void push(const ViewPlace& from);
  // The place to go back to, remembering `current` to come forward to again;
  // none at the start of the history.
  std::optional<ViewPlace> back(const ViewPlace& current);
  // The place to go forward to, remembering `current` to go back to; none at the end.
  std::optional<ViewPlace> forward(const ViewPlace& current);

  std::size_t back_size() const { return back_.size(); }
  std::size_t forward_size() const { return forward_.size(); }

 private:
  std::deque<ViewPlace> back_;
  std::deque<ViewPlace> forward_;
};

}  // namespace pdf_app
