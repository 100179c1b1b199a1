#include "app/ui/typed_signature.h"

#include <algorithm>
#include <cctype>

#include "app/ui/page_canvas.h"
#include "velyn_ui/scene.h"

namespace pdf_app {

double typed_signature_size(double box_width, double box_height, const std::function<double(double)>& width_at) {
  const double size =
      std::clamp(kTypedSignatureHeightShare * box_height, kTypedSignatureMinSize, kTypedSignatureMaxSize);
  const double width = width_at(size);
  if (width <= box_width || width <= 0) return size;
  // Text width grows in proportion to its size (metrics are unhinted).
  return std::max(kTypedSignatureFloorSize, size * box_width / width);
}

std::string typed_signature_text(std::string_view signer) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!signer.empty() && space(signer.front())) signer.remove_prefix(1);
  while (!signer.empty() && space(signer.back())) signer.remove_suffix(1);
  return signer.empty() ? std::string("Signature") : std::string(signer);
}

void draw_typed_signature(velyn_ui::Scene& scene, velyn_ui::TextRenderer& text, const velyn_ui::Rect& box,
                          std::string_view signer) {
  const std::string shown = typed_signature_text(signer);
  // The size is worked out for the box's pixels; the user's text zoom would
  // only push the name out of its box.
  const double saved_scale = text.text_scale();
  text.set_text_scale(1.0);
  const double size = typed_signature_size(box.width(), box.height(), [&](double s) {
    return text.measure(shown, s, kSignatureFont).width;
  });
  const auto m = text.measure(shown, size, kSignatureFont);
  scene.push_clip(box);
  text.draw_text(scene, shown, {box.center().x - m.width / 2, box.center().y - m.height / 2}, size, kSignatureFont,
                 kSignatureInk);
  scene.pop();
  text.set_text_scale(saved_scale);
}

}  // namespace pdf_app
