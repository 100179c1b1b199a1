#include "source/annotation_pass.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "source/carried_review.h"
#include "source/page_frame.h"

namespace pdf::source {

namespace {

using Handle = QPDFObjectHandle;
using Kind = WrittenAnnotation::Kind;

// Built by appending: GCC 12 warns falsely about "literal" + std::string.
std::string resource_name(std::string_view name) { return std::string("/").append(name); }

// The normal appearance stream of an annotation; throws when it has none.
Handle normal_appearance(Handle annot) {
  Handle stream = annot.getKey("/AP").getKey("/N");
  if (!stream.isStream()) throw std::runtime_error("an annotation has no appearance");
  return stream;
}

// The stream's /Resources sub-dictionary `key`, made the stream's own (a
// copy where shared: what is added here belongs to this appearance only).
Handle resource_dictionary(Handle stream, const char* key) {
  Handle dict = stream.getDict();
  Handle old = dict.getKey("/Resources");
  Handle resources = old.isDictionary() ? old.shallowCopy() : Handle::newDictionary();
  dict.replaceKey("/Resources", resources);
  Handle old_sub = resources.getKey(key);
  Handle sub = old_sub.isDictionary() ? old_sub.shallowCopy() : Handle::newDictionary();
  resources.replaceKey(key, sub);
  return sub;
}

std::optional<double> number(Handle value) {
  if (!value.isNumber()) return std::nullopt;
  return value.getNumericValue();
}

Handle matrix_array(const PageMatrix& m) {
  return Handle::newArray({Handle::newReal(m.a, 6), Handle::newReal(m.b, 6), Handle::newReal(m.c, 6),
                           Handle::newReal(m.d, 6), Handle::newReal(m.e, 6), Handle::newReal(m.f, 6)});
}

// `first`, then `then`.
PageMatrix compose(const PageMatrix& first, const PageMatrix& then) {
  return {first.a * then.a + first.b * then.c, first.a * then.b + first.b * then.d,
          first.c * then.a + first.d * then.c, first.c * then.b + first.d * then.d,
          first.e * then.a + first.f * then.c + then.e, first.e * then.b + first.f * then.d + then.f};
}

// Moves what the annotations were written with, on a blank page of the
// displayed size, into their page's user space.
class PagePlacement {
 public:
  explicit PagePlacement(const PageMatrix& m) : m_(m) {}

  bool identity() const { return m_.identity(); }

  // The bounds of the moved corners of /Rect.
  void rect(Handle annot) const {
    auto box = box_of(annot.getKey("/Rect"));
    if (!box) return;
    double left = INFINITY, bottom = INFINITY, right = -INFINITY, top = -INFINITY;
    for (auto [x, y] : {std::pair{box->left, box->bottom}, {box->right, box->bottom}, {box->left, box->top},
                        {box->right, box->top}}) {
      const pdf_actions::Point p = m_.apply(x, y);
      left = std::min(left, p.x);
      right = std::max(right, p.x);
      bottom = std::min(bottom, p.y);
      top = std::max(top, p.y);
    }
    annot.replaceKey("/Rect", Handle::newArray({Handle::newReal(left, 4), Handle::newReal(bottom, 4),
                                                Handle::newReal(right, 4), Handle::newReal(top, 4)}));
  }

  // An annotation that keeps its icon upright (NoRotate) turns about the
  // upper-left corner of its /Rect in user space: that corner goes where the
  // written one goes, and the rectangle keeps its size.
  void upright_rect(Handle annot) const {
    auto box = box_of(annot.getKey("/Rect"));
    if (!box) return;
    const pdf_actions::Point corner = m_.apply(box->left, box->top);
    annot.replaceKey("/Rect", Handle::newArray({Handle::newReal(corner.x, 4),
                                                Handle::newReal(corner.y - box->height(), 4),
                                                Handle::newReal(corner.x + box->width(), 4),
                                                Handle::newReal(corner.y, 4)}));
  }

  // Every point of a flat list of x y pairs, in place: each quadrilateral
  // keeps its corners in their order, now turned with the page, so its top
  // edge stays the top of the text as displayed.
  Handle points(Handle list) const {
    if (!list.isArray()) return list;
    std::vector<Handle> moved;
    const int count = list.getArrayNItems();
    for (int i = 0; i + 1 < count; i += 2) {
      auto x = number(list.getArrayItem(i));
      auto y = number(list.getArrayItem(i + 1));
      if (!x || !y) return list;
      const pdf_actions::Point p = m_.apply(*x, *y);
      moved.push_back(Handle::newReal(p.x, 4));
      moved.push_back(Handle::newReal(p.y, 4));
    }
    return Handle::newArray(moved);
  }

  void ink_list(Handle annot) const {
    Handle list = annot.getKey("/InkList");
    if (!list.isArray()) return;
    std::vector<Handle> strokes;
    for (Handle stroke : list.getArrayAsVector()) strokes.push_back(points(stroke));
    annot.replaceKey("/InkList", Handle::newArray(strokes));
  }

  // The appearance turns with the page: a reader maps its bounding box, so
  // turned, onto the moved /Rect.
  void turn_appearance(Handle annot) const {
    const PageMatrix turn = m_.linear();
    if (turn.identity()) return;
    Handle stream = annot.getKey("/AP").getKey("/N");
    if (!stream.isStream()) return;
    PageMatrix own;
    Handle old = stream.getDict().getKey("/Matrix");
    if (old.isArray() && old.getArrayNItems() == 6) {
      std::array<double, 6> n{1, 0, 0, 1, 0, 0};
      for (std::size_t i = 0; i < n.size(); ++i) n[i] = number(old.getArrayItem(static_cast<int>(i))).value_or(n[i]);
      own = {n[0], n[1], n[2], n[3], n[4], n[5]};
    }
    stream.getDict().replaceKey("/Matrix", matrix_array(compose(own, turn)));
  }

 private:
  PageMatrix m_;
};

class Finisher {
 public:
  Finisher(QPDF& pdf, const TextLayerForm& text_layer) : pdf_(pdf), text_layer_(text_layer) {}

  void finish(Handle page, const std::vector<WrittenAnnotation>& layout, std::vector<Handle>& written) {
    const PagePlacement placement(frame_of(page).layer_to_user());
    for (std::size_t k = 0; k < written.size(); ++k) {
      Handle annot = written[k];
      const WrittenAnnotation& what = layout[k];
      annot.replaceKey("/P", page);
      if (!placement.identity()) {
        // Notes and their replies keep their icon upright (NoRotate): only their place moves.
        const bool upright = what.kind == Kind::Note || what.kind == Kind::Reply || what.kind == Kind::State;
        if (upright) {
          placement.upright_rect(annot);
        } else {
          placement.rect(annot);
          placement.turn_appearance(annot);
        }
        if (what.kind == Kind::Highlight) annot.replaceKey("/QuadPoints", placement.points(annot.getKey("/QuadPoints")));
        if (what.kind == Kind::Ink) placement.ink_list(annot);
      }
      if (what.parent) {
        if (*what.parent >= written.size()) throw std::runtime_error("an annotation names a missing parent");
        Handle parent = written[*what.parent];
        if (what.kind == Kind::Popup) {
          annot.replaceKey("/Parent", parent);
          annot.replaceKey("/Open", Handle::newBool(false));
          parent.replaceKey("/Popup", annot);
        } else {
          annot.replaceKey("/IRT", parent);
          annot.replaceKey("/RT", Handle::newName("/R"));
        }
      }
      if (what.kind == Kind::Highlight) multiply(normal_appearance(annot));
      if (what.kind == Kind::Ink) {
        // The width PDFium put in /Border, where readers that redraw ink look for it.
        Handle border = annot.getKey("/Border");
        if (border.isArray() && border.getArrayNItems() == 3) {
          Handle style = Handle::newDictionary();
          style.replaceKey("/W", border.getArrayItem(2));
          style.replaceKey("/S", Handle::newName("/S"));
          annot.replaceKey("/BS", style);
        }
      }
      if (what.kind == Kind::Stamp && what.text_layer) draw_text_layer(normal_appearance(annot), *what.text_layer);
    }
    // A new array: the page's own may be shared with another copy of its source page.
    Handle annots = page.getKey("/Annots");
    std::vector<Handle> all = annots.isArray() ? annots.getArrayAsVector() : std::vector<Handle>{};
    all.insert(all.end(), written.begin(), written.end());
    page.replaceKey("/Annots", Handle::newArray(all));
  }

 private:
  void multiply(Handle appearance) {
    if (!multiply_state_.isInitialized()) {
      Handle state = Handle::newDictionary();
      state.replaceKey("/Type", Handle::newName("/ExtGState"));
      state.replaceKey("/BM", Handle::newName("/Multiply"));
      multiply_state_ = pdf_.makeIndirectObject(state);
    }
    resource_dictionary(appearance, "/ExtGState").replaceKey(resource_name(kMultiplyStateName), multiply_state_);
  }

  // Draws the text-layer form over what the appearance already shows: the
  // form's space is the displayed page's, as is the appearance's (its
  // bounding box is the annotation's rectangle as written there).
  void draw_text_layer(Handle appearance, std::size_t index) {
    resource_dictionary(appearance, "/XObject").replaceKey(resource_name(kStampTextName), text_layer_(index));
    const std::shared_ptr<Buffer> data = appearance.getStreamData(qpdf_dl_generalized);
    std::string content(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    content.append("\nq ").append(resource_name(kStampTextName)).append(" Do Q\n");
    appearance.replaceStreamData(content, Handle::newNull(), Handle::newNull());
  }

  QPDF& pdf_;
  const TextLayerForm& text_layer_;
  Handle multiply_state_;
};

}  // namespace

std::vector<std::vector<Handle>> take_written_annotations(const std::vector<Handle>& prepared,
                                                          std::span<const SavedPage> layout) {
  std::vector<std::vector<Handle>> taken(layout.size());
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const std::vector<WrittenAnnotation>& written = layout[i].annotations;
    if (!layout[i].annotation_layer) continue;
    Handle layer = prepared.at(*layout[i].annotation_layer);
    Handle annots = layer.getKey("/Annots");
    if (!annots.isArray() || static_cast<std::size_t>(annots.getArrayNItems()) != written.size()) {
      throw std::runtime_error("the written annotations are missing");
    }
    for (std::size_t k = 0; k < written.size(); ++k) {
      Handle annot = annots.getArrayItem(static_cast<int>(k));
      Handle name = annot.getKey("/NM");
      if (!annot.isDictionary() || !name.isString() || name.getUTF8Value() != written[k].name) {
        throw std::runtime_error("a written annotation is not where it was written");
      }
      taken[i].push_back(annot.isIndirect() ? annot : annot.getOwningQPDF()->makeIndirectObject(annot));
    }
  }
  return taken;
}

void finish_written_annotations(QPDF& pdf, const std::vector<Handle>& pages, std::span<const SavedPage> layout,
                                std::vector<std::vector<Handle>>& written, const TextLayerForm& text_layer,
                                std::size_t& on_page) {
  Finisher finisher(pdf, text_layer);
  for (std::size_t i = 0; i < layout.size() && i < written.size(); ++i) {
    if (written[i].empty()) continue;
    on_page = i;
    finisher.finish(pages.at(i), layout[i].annotations, written[i]);
  }
}

void embed_carried_review(QPDF& pdf, std::string_view json) {
  const std::string name(kCarriedReviewFileName);
  QPDFEFStreamObjectHelper stream = QPDFEFStreamObjectHelper::createEFStream(pdf, std::string(json));
  stream.setSubtype(std::string(kCarriedReviewMimeType));
  QPDFFileSpecObjectHelper spec = QPDFFileSpecObjectHelper::createFileSpec(pdf, name, stream);
  spec.setDescription("The review of this document");
  QPDFEmbeddedFileDocumentHelper(pdf).replaceEmbeddedFile(name, spec);
}

}  // namespace pdf::source
