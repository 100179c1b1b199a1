#include "source/annotation_pass.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <stdexcept>
#include <string>

#include "source/carried_review.h"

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

class Finisher {
 public:
  Finisher(QPDF& pdf, const TextLayerForm& text_layer) : pdf_(pdf), text_layer_(text_layer) {}

  void finish(Handle page, const std::vector<WrittenAnnotation>& layout, std::vector<Handle>& written) {
    for (std::size_t k = 0; k < written.size(); ++k) {
      Handle annot = written[k];
      const WrittenAnnotation& what = layout[k];
      annot.replaceKey("/P", page);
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
  // form's space is the page's, as is the appearance's (its bounding box is
  // the annotation's rectangle, with no matrix).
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
