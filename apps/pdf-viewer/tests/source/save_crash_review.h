#pragma once
// The review the crash-safety child saves, so the test can tell a complete
// new file by the review it carries.
#include <memory>
#include <string>

#include "source/review_snapshot.h"

namespace pdf::source::testing {

inline constexpr int kCrashReviewNotes = 200;
inline constexpr int kCrashReviewPages = 20;

inline std::shared_ptr<ReviewSnapshot> crash_trial_review() {
  auto review = std::make_shared<ReviewSnapshot>();
  for (int i = 0; i < kCrashReviewNotes; ++i) {
    review->annotations.push_back(pdf_actions::Annotation{"n" + std::to_string(i),
                                                          static_cast<std::uint64_t>(i % kCrashReviewPages + 1),
                                                          pdf_actions::Swatch::Green, "You",
                                                          pdf_actions::AnnoGeom::Note{72, 72.0 + i}});
  }
  return review;
}

}  // namespace pdf::source::testing
