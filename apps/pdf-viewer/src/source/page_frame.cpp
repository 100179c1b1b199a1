/*
 * Derives a page's visible frame from its dictionary: the media box, cut to the crop box where
 * they overlap, and /Rotate as quarter turns, each found through /Parent when the page lacks it.
 * The frame then maps points inside the box and gives the matrix from layer to user space.
 */
#include "source/page_frame.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>

namespace pdf::source {

namespace {

// Non-numbers and infinite or NaN values count as missing, so one bad entry voids the whole box.
std::optional<double> number(QPDFObjectHandle value) {
  if (!value.isNumber()) return std::nullopt;
  const double n = value.getNumericValue();
  if (!std::isfinite(n)) return std::nullopt;
  return n;
}

}  // namespace

// Offsets from the box's lower-left corner; with no turn, y is flipped so it counts down from the
// top.
pdf_actions::Point PageFrame::map(double x, double y) const {
  const double u = x - box.left, v = y - box.bottom;
  const double w = box.width(), h = box.height();
  switch (quarter_turns) {
    case 1: return {v, u};
    case 2: return {w - u, v};
    case 3: return {h - v, w - u};
    default: return {u, h - v};
  }
}

PageMatrix PageFrame::layer_to_user() const {
  const double w = box.width(), h = box.height();
  switch (quarter_turns) {
    case 1: return {0, 1, -1, 0, box.left + w, box.bottom};
    case 2: return {-1, 0, 0, -1, box.left + w, box.bottom + h};
    case 3: return {0, -1, 1, 0, box.left, box.bottom + h};
    default: return {1, 0, 0, 1, box.left, box.bottom};
  }
}

std::optional<PageBox> box_of(QPDFObjectHandle value) {
  if (!value.isArray() || value.getArrayNItems() != 4) return std::nullopt;
  std::array<double, 4> n{};
  for (int i = 0; i < 4; ++i) {
    auto v = number(value.getArrayItem(i));
    if (!v) return std::nullopt;
    n[static_cast<std::size_t>(i)] = *v;
  }
  // Corners may come in either order: [612 792 0 0] becomes left 0, bottom 0, right 612, top 792.
  return PageBox{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
}

QPDFObjectHandle inherited(QPDFObjectHandle node, const char* key) {
  // The depth limit bounds the walk, so a /Parent cycle ends in null.
  for (std::size_t depth = 0; depth < kPageTreeDepthLimit && node.isDictionary(); ++depth) {
    QPDFObjectHandle value = node.getKey(key);
    if (!value.isNull()) return value;
    node = node.getKey("/Parent");
  }
  return QPDFObjectHandle::newNull();
}

PageFrame frame_of(QPDFObjectHandle page) {
  PageFrame frame;
  PageBox media = box_of(inherited(page, "/MediaBox")).value_or(PageBox{});
  if (media.empty()) media = PageBox{0, 0, kLetterWidth, kLetterHeight};
  frame.box = media;
  if (auto crop = box_of(inherited(page, "/CropBox")); crop && !crop->empty()) {
    // A crop box reaching outside the media box is cut to it; when nothing overlaps, the media box
    // stays.
    const PageBox cut{std::max(crop->left, media.left), std::max(crop->bottom, media.bottom),
                      std::min(crop->right, media.right), std::min(crop->top, media.top)};
    if (!cut.empty()) frame.box = cut;
  }
  QPDFObjectHandle rotate = inherited(page, "/Rotate");
  if (rotate.isInteger()) {
    // /Rotate -90 gives -1, stored as 3; 450 gives 1; division truncates other values first, so 45
    // gives 0.
    const long long turns = rotate.getIntValue() / 90 % 4;
    frame.quarter_turns = static_cast<int>(turns < 0 ? turns + 4 : turns);
  }
  return frame;
}

}  // namespace pdf::source
