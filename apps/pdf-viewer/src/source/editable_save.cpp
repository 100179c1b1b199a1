/*
 * Makes the editable save in two stages. First PDFium builds a new document with copies of the
 * plan's pages, writes the review's annotations for them through a scratch document, and saves the
 * result into memory. Then write_saved_structure combines those bytes with the text layers, the
 * saved-page list, the source PDFs and the carried review JSON into the output file. Each step
 * returns its own error at once.
 */
#include "source/editable_save.h"

#include <fmt/format.h>

#include "source/annotation_writing.h"
#include "source/flatten.h"
#include "source/markup_text.h"
#include "source/pdf_writer.h"
#include "source/pdfium_handles.h"
#include "source/profile.h"
#include "source/save_structure.h"

namespace pdf::source {

velyn::Result<void> save_editable_to_file(const WorkerDocument& doc, const ReviewSnapshot& review,
                                          std::string_view carried_review, std::chrono::system_clock::time_point now,
                                          const std::filesystem::path& output) {
  // check_plan gives the SavedPage list that write_review_annotations fills in and the structure
  // pass then reads.
  auto checked = check_plan(doc);
  if (!checked) return velyn::fail(checked.error().message);
  std::vector<SavedPage> pages = std::move(*checked);
  const PdfiumApi& api = doc.sources.front().rasterizer.api();

  std::vector<std::uint8_t> prepared;
  std::vector<std::uint8_t> text_layers;
  {
    PdfiumDocument out(api.FPDF_CreateNewDocument(), PdfiumDocumentCloser{&api});
    if (!out) return velyn::fail("creating the output document: " + pdfium_error_text(api));
    ProfileStep copy_step("editable save: copying the plan's pages");
    if (auto copied = copy_plan_pages(api, doc, out.get()); !copied) return copied;
    copy_step.finish();
    ProfileStep write_step("editable save: writing the annotations");
    {
      PdfiumDocument scratch(api.FPDF_CreateNewDocument(), PdfiumDocumentCloser{&api});
      if (!scratch) return velyn::fail("creating the output document: " + pdfium_error_text(api));
      // Declared after the scratch document so they close before it.
      PdfiumFont regular(api.FPDFText_LoadStandardFont(scratch.get(), "Helvetica"), PdfiumFontCloser{&api});
      PdfiumFont oblique(api.FPDFText_LoadStandardFont(scratch.get(), "Helvetica-Oblique"), PdfiumFontCloser{&api});
      if (!regular || !oblique) return velyn::fail("loading the standard fonts: " + pdfium_error_text(api));
      TextLayerDocument texts;
      const std::vector<PageSize> sizes = doc.plan_page_sizes();
      if (auto written = write_review_annotations(api, scratch.get(), out.get(), sizes,
                                                  MarkupFonts{regular.get(), oblique.get()}, review, pdf_date(now),
                                                  texts, pages);
          !written) {
        return written;
      }
      // Finished only after the annotations, since stamp text the standard faces cannot show is
      // added to `texts` while they are written.
      auto finished = texts.finish();
      if (!finished) return velyn::fail("writing the text layers: " + finished.error().message);
      text_layers = std::move(*finished);
    }
    write_step.finish();
    ProfileStep save_step("editable save: PDFium writing the prepared PDF");
    auto saved = save_document_to_memory(api, out.get());
    save_step.finish();
    if (!saved) return velyn::fail(fmt::format("saving the PDF to {}: {}", output.string(), saved.error().message));
    prepared = std::move(*saved);
  }
  // The text layers, the pages' annotation lists and the carried review are joined with the
  // prepared bytes here, not in PDFium.
  return write_saved_structure(prepared, text_layers, pages, source_pdfs(doc), carried_review, output);
}

}  // namespace pdf::source
