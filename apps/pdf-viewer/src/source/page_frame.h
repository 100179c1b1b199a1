#pragma once
// How a PDF page is shown: the review's page space is points with the origin
// at the top-left corner of the page as displayed, y downward. A page shows
// its crop box (within its media box; else its media box; else US Letter)
// turned by /Rotate in quarter turns clockwise, as PDFium draws it. Reading
// other readers' annotations maps the page's user space into that space;
// saving maps the markup, drawn on a page of the displayed size, back into
// the page's user space. Any thread; qpdf exceptions propagate.
#include <array>
#include <cstddef>
#include <optional>

#include "actions/viewer_action.h"

class QPDFObjectHandle;

namespace pdf::source {

inline constexpr std::size_t kPageTreeDepthLimit = 64;  // /Parent links for inherited boxes

// US Letter, what a page without a usable media box is shown as.
inline constexpr double kLetterWidth = 612;
inline constexpr double kLetterHeight = 792;

// A rectangle in PDF user space, normalised (left <= right, bottom <= top).
struct PageBox {
  double left = 0, bottom = 0, right = 0, top = 0;
  double width() const { return right - left; }
  double height() const { return top - bottom; }
  bool empty() const { return !(right > left) || !(top > bottom); }
};

// An affine map as the operands of the cm operator and of a form's /Matrix:
// (x, y) goes to (a x + c y + e, b x + d y + f).
struct PageMatrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  pdf_actions::Point apply(double x, double y) const { return {a * x + c * y + e, b * x + d * y + f}; }
  // The same map without its translation.
  PageMatrix linear() const { return {a, b, c, d, 0, 0}; }
  bool identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0; }
};

struct PageFrame {
  PageBox box{0, 0, kLetterWidth, kLetterHeight};
  int quarter_turns = 0;  // 0 to 3, clockwise

  // Size of the page as displayed (points).
  double displayed_width() const { return quarter_turns % 2 == 0 ? box.width() : box.height(); }
  double displayed_height() const { return quarter_turns % 2 == 0 ? box.height() : box.width(); }

  // A point of the page's user space in the review's page space.
  pdf_actions::Point map(double x, double y) const;

  // From a page of the displayed size (PDF coordinates: origin at its
  // bottom-left corner, y upward) into this page's user space: what a layer
  // drawn for the displayed page is placed with.
  PageMatrix layer_to_user() const;
};

// A four-number array as a normalised box; nothing when it is not one.
std::optional<PageBox> box_of(QPDFObjectHandle value);

// A page attribute that may be inherited from the page tree, following at
// most kPageTreeDepthLimit /Parent links (so a cycle ends); null when absent.
QPDFObjectHandle inherited(QPDFObjectHandle page, const char* key);

// How `page` is shown.
PageFrame frame_of(QPDFObjectHandle page);

}  // namespace pdf::source
