#pragma once
// The text a node shows, for assistive technology to read aloud and to follow
// character by character: a document page's text layer, say. Boxes are kept
// as fractions of the node's bounds, so scrolling and zooming move the node
// and leave its text untouched, and a bridge announces a change of the text
// only when the text itself changed.
#include <string>
#include <vector>

#include "velyn_ui/geometry.h"

namespace velyn_ui::a11y {

struct AccessText {
  std::string text;  // UTF-8
  // One box per character (Unicode scalar value) of `text`, in order, each in
  // fractions of the node's bounds (0,0 top-left, 1,1 bottom-right). Empty
  // when the characters have no known place.
  std::vector<Rect> boxes;

  friend bool operator==(const AccessText&, const AccessText&) = default;
};

}  // namespace velyn_ui::a11y
