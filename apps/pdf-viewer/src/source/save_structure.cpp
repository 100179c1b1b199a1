#include "source/save_structure.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <map>
#include <stdexcept>

#include <fmt/format.h>

#include "source/annotation_pass.h"
#include "source/markup_stamp.h"
#include "source/navigation_pass.h"
#include "source/profile.h"

namespace pdf::source {

namespace {

// Makes the saved pages, in order, the whole flat page tree; the layer pages
// after them are left out and so are not written.
void keep_only_saved_pages(QPDF& pdf, const std::vector<QPDFObjectHandle>& all, std::size_t saved) {
  QPDFObjectHandle tree = pdf.getRoot().getKey("/Pages");
  std::vector<QPDFObjectHandle> kids(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(saved));
  for (auto& page : kids) page.replaceKey("/Parent", tree);
  tree.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
  tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(saved)));
  pdf.updateAllPagesCache();
}

// The text-layer pages the saved pages use, as form XObjects copied into
// `pdf` (with their fonts, copied once however many forms use them), by saved
// page; uninitialised where a page has no text layer. The copies read their
// data from `layers` until `pdf` is written.
// Text-layer page `index` as a form XObject copied into `pdf`.
QPDFObjectHandle copy_text_layer(QPDF& pdf, const std::vector<QPDFObjectHandle>& layer_pages, std::size_t index) {
  if (index >= layer_pages.size()) throw std::runtime_error("a text layer is missing");
  // The form takes the page's media box as its bounding box, like the markup layers.
  QPDFObjectHandle form = QPDFPageObjectHelper(layer_pages[index]).getFormXObjectForPage(false);
  return pdf.copyForeignObject(form);
}

std::vector<QPDFObjectHandle> copy_text_layers(QPDF& pdf, QPDF& layers, std::span<const SavedPage> pages) {
  std::vector<QPDFObjectHandle> forms(pages.size());
  const std::vector<QPDFObjectHandle> layer_pages = layers.getAllPages();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].text_layer) forms[i] = copy_text_layer(pdf, layer_pages, *pages[i].text_layer);
  }
  return forms;
}

bool has_written_annotations(std::span<const SavedPage> pages) {
  for (const SavedPage& page : pages) {
    if (!page.annotations.empty()) return true;
  }
  return false;
}

}  // namespace

velyn::Result<void> write_saved_structure(std::span<const std::uint8_t> prepared,
                                          std::span<const std::uint8_t> text_layers, std::span<const SavedPage> pages,
                                          std::span<const SourcePdf> sources, std::string_view carried_review,
                                          const std::filesystem::path& output) {
  QPDF pdf;
  std::vector<QPDFObjectHandle> all;
  ProfileStep read_step("structure: reading the prepared PDF");
  try {
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("prepared PDF", reinterpret_cast<const char*>(prepared.data()), prepared.size());
    // Inherited attributes move onto the pages before the tree is rebuilt flat.
    pdf.pushInheritedAttributesToPage();
    all = pdf.getAllPages();
  } catch (const std::exception& e) {
    return velyn::fail(fmt::format("reading the prepared PDF: {}", e.what()));
  }
  read_step.finish();
  std::vector<std::optional<std::size_t>> layers(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    layers[i] = pages[i].markup_layer;
    if (layers[i] && *layers[i] >= all.size()) {
      return velyn::fail(fmt::format("stamping the markup of page {}: its layer is missing", i + 1));
    }
  }
  if (all.size() < pages.size()) return velyn::fail("reading the prepared PDF: pages are missing");

  // Declared before the stamping so it outlives the write, which reads the
  // copied text layers' streams from it.
  QPDF text_pdf;
  std::vector<QPDFObjectHandle> text_forms;
  if (!text_layers.empty()) {
    try {
      text_pdf.setSuppressWarnings(true);
      text_pdf.processMemoryFile("text layers", reinterpret_cast<const char*>(text_layers.data()),
                                 text_layers.size());
      text_forms = copy_text_layers(pdf, text_pdf, pages);
    } catch (const std::exception& e) {
      return velyn::fail(fmt::format("reading the text layers: {}", e.what()));
    }
  }

  std::vector<std::vector<QPDFObjectHandle>> written;
  try {
    written = take_written_annotations(all, pages);
  } catch (const std::exception& e) {
    return velyn::fail(fmt::format("reading the prepared PDF: {}", e.what()));
  }

  std::size_t stamping = 0;
  ProfileStep stamp_step("structure: stamping the markup layers");
  try {
    stamp_markup_layers(pdf, all, layers, text_forms, stamping);
  } catch (const std::exception& e) {
    return velyn::fail(fmt::format("stamping the markup of page {}: {}", stamping + 1, e.what()));
  }
  stamp_step.finish();
  ProfileStep navigation_step("structure: carrying the outline and links over");
  try {
    keep_only_saved_pages(pdf, all, pages.size());
    all.resize(pages.size());
    carry_navigation(pdf, all, pages, sources);
  } catch (const std::exception& e) {
    return velyn::fail(fmt::format("carrying the outline and links over: {}", e.what()));
  }
  navigation_step.finish();
  ProfileStep annotation_step("structure: finishing the annotations and embedding the review");
  std::size_t finishing = 0;
  try {
    std::vector<QPDFObjectHandle> layer_pages;
    if (!text_layers.empty()) layer_pages = text_pdf.getAllPages();
    std::map<std::size_t, QPDFObjectHandle> stamp_forms;
    const TextLayerForm stamp_form = [&](std::size_t index) {
      auto [it, added] = stamp_forms.try_emplace(index);
      if (added) it->second = copy_text_layer(pdf, layer_pages, index);
      return it->second;
    };
    finish_written_annotations(pdf, all, pages, written, stamp_form, finishing);
  } catch (const std::exception& e) {
    return velyn::fail(fmt::format("linking the annotations of page {}: {}", finishing + 1, e.what()));
  }
  try {
    if (!carried_review.empty()) embed_carried_review(pdf, carried_review);
  } catch (const std::exception& e) {
    return velyn::fail(fmt::format("embedding the review: {}", e.what()));
  }
  annotation_step.finish();
  ProfileStep write_step("structure: writing the saved PDF");
  try {
    QPDFWriter writer(pdf, output.c_str());
    // Thousands of small annotation dictionaries compress well together.
    if (has_written_annotations(pages)) writer.setObjectStreamMode(qpdf_o_generate);
    writer.write();
  } catch (const std::exception& e) {
    return velyn::fail(fmt::format("saving flattened PDF to {}: {}", output.string(), e.what()));
  }
  write_step.finish();
  return {};
}

}  // namespace pdf::source
