/*
 * Builds a flattened PDF in memory with PDFium and hands it to the structure pass. flatten_to_file
 * first validates the plan (check_plan), then copies the plan's pages into a new document
 * (copy_plan_pages). Next it appends one markup layer page per marked page after them
 * (append_markup_layers), collecting the text the standard faces cannot show into a separate
 * text-layer PDF, and saves both to memory. The SavedPage entries carry state across these steps:
 * each holds its slot's source and page and the indices of its markup and text layers, which
 * write_saved_structure reads to lay each layer over its page.
 */
#include "source/flatten.h"

#include <fmt/format.h>

#include "source/markup_text.h"
#include "source/pdf_writer.h"
#include "source/profile.h"
#include "source/save_structure.h"

namespace pdf::source {

velyn::Result<void> copy_plan_pages(const PdfiumApi& api, const WorkerDocument& doc, FPDF_DOCUMENT out) {
  const std::size_t count = doc.plan.size();
  // Filled while importing: position[i] is the index in `out` where slot i's copy lands once every
  // source has been imported.
  std::vector<int> position(count);  // where slot i landed after the imports
  int copied = 0;
  // Each source's slots are gathered in plan order and imported in one call at the end of `out`
  // (index `copied`). With plan [A0, B0, A1], source A imports [0, 1] at 0, giving slots 0 and 2
  // positions 0 and 1; then B imports [0] at 2, giving slot 1 position 2, so position = [0, 2, 1].
  for (std::size_t source = 0; source < doc.sources.size(); ++source) {
    std::vector<int> indices;
    // Only used for the error message, as the 1-based number of this source's first slot.
    std::size_t first_slot = count;
    for (std::size_t i = 0; i < count; ++i) {
      if (doc.plan[i]->source != source) continue;
      if (indices.empty()) first_slot = i;
      // Taken before the push, so the slot gets its index within this source's import, offset by
      // the pages already copied.
      position[i] = copied + static_cast<int>(indices.size());
      indices.push_back(static_cast<int>(doc.plan[i]->page));
    }
    if (indices.empty()) continue;
    if (api.FPDF_ImportPagesByIndex(out, doc.sources[source].rasterizer.handle(), indices.data(),
                                    static_cast<unsigned long>(indices.size()), copied) == 0) {
      return velyn::fail(fmt::format("copying page {} into the output: {}", first_slot + 1, pdfium_error_text(api)));
    }
    copied += static_cast<int>(indices.size());
  }
  bool in_order = true;
  // The move is skipped when every slot already sits at its own index, as when the plan reads a
  // single source in order.
  for (std::size_t i = 0; i < count && in_order; ++i) in_order = position[i] == static_cast<int>(i);
  // FPDF_MovePages takes the current page indices in their final order and moves them to index 0.
  // With position [0, 2, 1], the pages come out as A0, B0, A1, which is the plan order.
  if (!in_order && api.FPDF_MovePages(out, position.data(), static_cast<unsigned long>(count), 0) == 0) {
    return velyn::fail("putting the copied pages in plan order: " + pdfium_error_text(api));
  }
  return {};
}

velyn::Result<std::vector<SavedPage>> check_plan(const WorkerDocument& doc) {
  // Checked first: an empty source list fails with the same message as an out-of-range source, and
  // flatten_to_file relies on this before it takes the API from sources.front().
  if (doc.sources.empty()) return velyn::fail("page plan references a missing source");
  // Every slot is checked before anything is copied or drawn.
  const std::size_t page_count = doc.plan.size();
  std::vector<SavedPage> pages(page_count);
  for (std::size_t i = 0; i < page_count; ++i) {
    // A null slot is a page whose imported content has not arrived yet. The whole plan fails, so
    // nothing is drawn for a partial plan.
    if (!doc.plan[i]) return velyn::fail(fmt::format("page {} is still awaiting imported content", i + 1));
    if (doc.plan[i]->source >= doc.sources.size()) return velyn::fail("page plan references a missing source");
    pages[i].source = doc.plan[i]->source;
    pages[i].page = doc.plan[i]->page;
  }
  return pages;
}

std::vector<SourcePdf> source_pdfs(const WorkerDocument& doc) {
  std::vector<SourcePdf> sources;
  sources.reserve(doc.sources.size());
  for (const PageSource& source : doc.sources) {
    sources.push_back(SourcePdf{source.rasterizer.bytes(), source.rasterizer.page_count()});
  }
  return sources;
}

namespace {

// Draws each marked page's markup on a blank page of its size and appends it
// to `out` after the plan's pages, and the text the standard faces cannot hold
// on a page of `texts`; records where each layer went.
velyn::Result<void> append_markup_layers(const PdfiumApi& api, const WorkerDocument& doc, const ReviewByPage& review,
                                         FPDF_DOCUMENT out, TextLayerDocument& texts, std::vector<SavedPage>& pages) {
  PdfiumDocument scratch(api.FPDF_CreateNewDocument(), PdfiumDocumentCloser{&api});
  if (!scratch) return velyn::fail("creating the output document: " + pdfium_error_text(api));
  // Declared after the scratch document so they close before it.
  PdfiumFont regular(api.FPDFText_LoadStandardFont(scratch.get(), "Helvetica"), PdfiumFontCloser{&api});
  PdfiumFont oblique(api.FPDFText_LoadStandardFont(scratch.get(), "Helvetica-Oblique"), PdfiumFontCloser{&api});
  if (!regular || !oblique) return velyn::fail("loading the standard fonts: " + pdfium_error_text(api));
  const MarkupFonts fonts{regular.get(), oblique.get()};

  const std::vector<PageSize> sizes = doc.plan_page_sizes();
  // Layer pages go after the plan's pages, so the first layer's index equals the plan's page
  // count.
  int next_layer = static_cast<int>(pages.size());
  std::vector<ScriptedText> scripted;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // review.pages has one entry per plan slot because flatten_to_file sorts the review with the
    // same page count.
    const PageMarkup& markup = review.pages[i];
    if (markup.empty()) continue;
    // Cleared per page so that each text layer page receives only its own page's texts.
    scripted.clear();
    {
      PdfiumPage layer(api.FPDFPage_New(scratch.get(), 0, sizes[i].width, sizes[i].height), PdfiumPageCloser{&api});
      if (!layer) return velyn::fail(fmt::format("opening page {} to flatten: {}", i + 1, pdfium_error_text(api)));
      if (auto drawn = draw_page_markup(api, scratch.get(), layer.get(), sizes[i].height, fonts, markup,
                                        review.first_comment, scripted);
          !drawn) {
        return drawn;
      }
      if (api.FPDFPage_GenerateContent(layer.get()) == 0) {
        return velyn::fail(fmt::format("writing the content of page {}: {}", i + 1, pdfium_error_text(api)));
      }
    }
    const int first = 0;
    // Copies the scratch document's only page (index 0) to index next_layer of `out`, right after
    // the previous layer.
    if (api.FPDF_ImportPagesByIndex(out, scratch.get(), &first, 1, next_layer) == 0) {
      return velyn::fail(fmt::format("copying the markup of page {} into the output: {}", i + 1,
                                     pdfium_error_text(api)));
    }
    // The scratch document goes back to no pages, so the next page's content
    // generation walks one page only.
    api.FPDFPage_Delete(scratch.get(), 0);
    // For example, with three plan pages and markup on pages 1 and 3, their layers land at indices
    // 3 and 4.
    pages[i].markup_layer = static_cast<std::size_t>(next_layer++);
    // A page gets a text layer only if some of its text went to `scripted`; its index comes from
    // texts.add_page.
    if (!scripted.empty()) pages[i].text_layer = texts.add_page(sizes[i].width, sizes[i].height, scripted);
  }
  return {};
}

}  // namespace

velyn::Result<void> flatten_to_file(const WorkerDocument& doc, const ReviewSnapshot& review,
                                    std::string_view carried_review, const std::filesystem::path& output) {
  auto checked = check_plan(doc);
  if (!checked) return velyn::fail(checked.error().message);
  std::vector<SavedPage> pages = std::move(*checked);
  const std::size_t page_count = pages.size();
  // Reached only after check_plan has rejected an empty source list.
  const PdfiumApi& api = doc.sources.front().rasterizer.api();

  std::vector<std::uint8_t> prepared;
  std::vector<std::uint8_t> text_layers;
  {
    PdfiumDocument out(api.FPDF_CreateNewDocument(), PdfiumDocumentCloser{&api});
    if (!out) return velyn::fail("creating the output document: " + pdfium_error_text(api));
    ProfileStep copy_step("flatten: copying the plan's pages");
    if (auto copied = copy_plan_pages(api, doc, out.get()); !copied) return copied;
    copy_step.finish();
    ProfileStep draw_step("flatten: drawing the markup layers");
    const ReviewByPage sorted = sort_review_by_page(review, page_count);
    TextLayerDocument texts;
    if (auto drawn = append_markup_layers(api, doc, sorted, out.get(), texts, pages); !drawn) return drawn;
    draw_step.finish();
    ProfileStep text_step("flatten: drawing the text layers");
    // Finished only after all layers are drawn, because append_markup_layers adds the text layer
    // pages as it goes.
    auto finished = texts.finish();
    if (!finished) return velyn::fail("writing the text layers: " + finished.error().message);
    text_layers = std::move(*finished);
    text_step.finish();
    ProfileStep save_step("flatten: PDFium writing the prepared PDF");
    auto saved = save_document_to_memory(api, out.get());
    // Finished before the result is checked, so the profile also covers a failed save.
    save_step.finish();
    if (!saved) {
      return velyn::fail(fmt::format("saving flattened PDF to {}: {}", output.string(), saved.error().message));
    }
    prepared = std::move(*saved);
  }

  return write_saved_structure(prepared, text_layers, pages, source_pdfs(doc), carried_review, output);
}

}  // namespace pdf::source
