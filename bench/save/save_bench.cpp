// Save benchmark: a generated 1000-page PDF carrying 5,000 highlights, 500
// notes with comments and 50 signatures is flattened and published through the
// worker's save jobs, and compared with `qpdf --empty --pages FILE -- OUT` on
// the same file in the same run (best of several runs each): time and size,
// and the size of a save without markup. Given a PDF file, the same figures
// follow for it, with marks spread over its pages at the same density.
//
// With --form editable the saves write the review as annotations instead,
// and the figures are named "editable_...".
//
//   scripts/bench save [PAGES | FILE.pdf] [--form editable|flattened]
#include <cairo-pdf.h>
#include <cairo.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "source/open_document.h"
#include "source/review_snapshot.h"
#include "source/source_jobs.h"

namespace {

using namespace pdf::source;
using pdf_actions::AnnoGeom;

// Each timed figure is the best of this many runs, for the worker's save and for qpdf alike, so
// one slow run on a shared machine does not set it.
constexpr int kRuns = 3;
// Used when no argument is given or the argument names a PDF file; the generated document is
// measured in both cases.
constexpr int kGeneratedPages = 1000;

// `prefix` followed by `n` (GCC 12 warns falsely about "literal" + std::string).
std::string numbered(std::string prefix, int n) { return prefix.append(std::to_string(n)); }

void write_document(const std::filesystem::path& path, int pages) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 11);
  for (int p = 1; p <= pages; ++p) {
    for (int line = 0; line < 40; ++line) {
      cairo_move_to(cr, 72, 72 + line * 16);
      const std::string text = numbered(numbered("Page ", p) + " line ", line) +
                               ": the quick brown fox jumps over the lazy dog";
      cairo_show_text(cr, text.c_str());
    }
    cairo_show_page(cr);
  }
  // cairo finishes writing the file once the last reference to the surface is released, so the
  // file is complete only after these two calls.
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// Five highlights per page, a note with a comment on every other page and a
// signature (typed and drawn in turn) on every twentieth.
ReviewSnapshot make_review(int pages) {
  ReviewSnapshot review;
  // Wraps any index onto pages 1 to `pages`: with 1000 pages, i = 1500 lands on page 501.
  auto page_of = [&](int i) { return static_cast<std::uint64_t>(i % pages + 1); };
  // Five highlights a page; i % 40 puts each on one of the 40 lines write_document drew (y = 72 +
  // 16 · line), and i % 5 cycles through five swatch values.
  for (int i = 0; i < 5 * pages; ++i) {
    review.annotations.push_back({numbered("h", i), page_of(i), static_cast<pdf_actions::Swatch>(i % 5), "You",
                                  AnnoGeom::Highlight{72, 72.0 + (i % 40) * 16, 300, 14}});
  }
  // page_of(i * 2) gives pages 1, 3, 5 and on; each comment points at its note through `anno`, the
  // note's id.
  for (int i = 0; i < pages / 2; ++i) {
    const std::string id = numbered("n", i);
    review.annotations.push_back({id, page_of(i * 2), pdf_actions::Swatch::Yellow, "You", AnnoGeom::Note{500, 100}});
    pdf_actions::Comment c;
    c.id = numbered("c", i);
    c.anno = id;
    c.body = numbered("Review note number ", i) + " about this paragraph";
    review.comments.push_back(std::move(c));
  }
  // At least one signature even under 20 pages; with 1000 pages, 50 of them on pages 1, 21, 41 and
  // on.
  for (int i = 0; i < std::max(1, pages / 20); ++i) {
    pdf_actions::Signature s{numbered("s", i), page_of(i * 20), 350, 650, 200, 60, "Ada Lovelace", "2024-05-01",
                             std::nullopt};
    // Odd-indexed signatures get one drawn stroke of 41 points; even ones keep std::nullopt. x
    // runs 0 to 1 and y steps through 0.1, 0.367, 0.633, 0.9 as k % 4 goes 0 to 3.
    if (i % 2 == 1) {
      std::vector<pdf_actions::Point> stroke;
      for (int k = 0; k <= 40; ++k) stroke.push_back({k / 40.0, 0.5 + 0.4 * ((k % 4) - 1.5) / 1.5});
      s.strokes = std::vector<pdf_actions::Stroke>{stroke};
    }
    review.signatures.push_back(std::move(s));
  }
  return review;
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
  int pages = 0;
  // Times start at 1e300 so the first run's std::min replaces them.
  double save_ms = 1e300;
  double qpdf_ms = 1e300;
  std::uintmax_t save_bytes = 0;
  std::uintmax_t unmarked_bytes = 0;
  std::uintmax_t qpdf_bytes = 0;
};

// Saves `source` through the worker's save jobs (best of kRuns, with the
// review, then once without) and copies its pages with qpdf.
std::optional<Figures> measure(const std::filesystem::path& source, const std::filesystem::path& dir, SaveForm form) {
  auto opened = open_document(source);
  if (!opened || !opened->worker) {
    std::fprintf(stderr, "could not open %s\n", source.c_str());
    return std::nullopt;
  }
  Figures figures;
  // The page count comes from the opened document's plan, so a given file gets marks at the same
  // density over its own pages.
  figures.pages = static_cast<int>(opened->worker->plan.size());
  WorkerState state;
  state.content_root = dir / "blobs";
  // The document is stored under keys 1 and 1, the same numbers the save calls and requests below
  // pass.
  state.documents[1][1] = std::move(opened->worker);
  // The review is built once, outside the timed runs, and shared by every run.
  auto review = std::make_shared<const ReviewSnapshot>(make_review(figures.pages));
  auto no_review = std::make_shared<const ReviewSnapshot>();

  std::uint64_t save_id = 0;
  // A save is two steps: prepare returns a private file in SavePrepared, and commit takes the same
  // request with that file. Any reply to prepare other than SavePrepared is read as SaveFailed for
  // its message.
  auto save = [&](std::shared_ptr<const ReviewSnapshot> snapshot, const std::filesystem::path& out) {
    SaveRequest request{std::move(snapshot), out, ++save_id, 1, form};
    SourceReply prepared = run_prepare_save(state, 1, PrepareSave{request});
    if (!std::holds_alternative<SavePrepared>(prepared)) {
      std::fprintf(stderr, "save failed: %s\n", std::get<SaveFailed>(prepared).message.c_str());
      return false;
    }
    SourceReply committed = run_commit_save(state, 1, CommitSave{request, std::get<SavePrepared>(prepared).private_file});
    return std::holds_alternative<SaveCommitted>(committed);
  };
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    // The timing covers prepare and commit; ours.pdf is rewritten each run and its size read after
    // the last.
    if (!save(review, dir / "ours.pdf")) return std::nullopt;
    figures.save_ms = std::min(figures.save_ms, ms_since(start));
  }
  figures.save_bytes = std::filesystem::file_size(dir / "ours.pdf");
  // The save without markup runs once, untimed: only its size is reported.
  if (!save(no_review, dir / "unmarked.pdf")) return std::nullopt;
  figures.unmarked_bytes = std::filesystem::file_size(dir / "unmarked.pdf");

  // Paths are put in single quotes because std::system hands the command to the shell.
  const std::string command = "qpdf --empty --pages '" + source.string() + "' -- '" + (dir / "peer.pdf").string() + "'";
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    // std::system returns a wait status, so the exit code is read through WIFEXITED and
    // WEXITSTATUS.
    if (status != 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 3)) {  // 3: warnings only
      std::fprintf(stderr, "qpdf failed\n");
      return std::nullopt;
    }
    figures.qpdf_ms = std::min(figures.qpdf_ms, ms_since(start));
  }
  figures.qpdf_bytes = std::filesystem::file_size(dir / "peer.pdf");
  return figures;
}

// `prefix` names the size and ratio figures; the two time figures are passed whole because the
// generated run puts its page count in them.
void print(const Figures& f, const std::string& prefix, const std::string& time_figure, const std::string& peer_figure) {
  std::printf("BENCH %s %.1f ms\n", time_figure.c_str(), f.save_ms);
  std::printf("BENCH %s %.1f ms\n", peer_figure.c_str(), f.qpdf_ms);
  std::printf("BENCH %ssave_output_bytes %ju bytes\n", prefix.c_str(), f.save_bytes);
  std::printf("BENCH %ssave_unmarked_bytes %ju bytes\n", prefix.c_str(), f.unmarked_bytes);
  std::printf("BENCH %sqpdf_copy_bytes %ju bytes\n", prefix.c_str(), f.qpdf_bytes);
  // Ratios above 1 mean the save took longer, or wrote more bytes, than qpdf's copy.
  std::printf("RATIO %ssave_vs_qpdf_copy qpdf %.2f\n", prefix.c_str(), f.save_ms / f.qpdf_ms);
  std::printf("RATIO %ssave_size_vs_qpdf qpdf %.2f\n", prefix.c_str(),
              static_cast<double>(f.save_bytes) / static_cast<double>(f.qpdf_bytes));
  std::printf("RATIO %ssave_unmarked_size_vs_qpdf qpdf %.2f\n", prefix.c_str(),
              static_cast<double>(f.unmarked_bytes) / static_cast<double>(f.qpdf_bytes));
}

}  // namespace

int main(int argc, char** argv) {
  std::string arg;
  SaveForm form = SaveForm::Flattened;
  // `--form` consumes the next argument; any other argument becomes `arg`, the last one winning.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--form" && i + 1 < argc) {
      const std::string name = argv[++i];
      if (name != "editable" && name != "flattened") {
        std::fprintf(stderr, "--form takes editable or flattened\n");
        return 2;
      }
      form = name == "editable" ? SaveForm::Editable : SaveForm::Flattened;
    } else {
      arg = a;
    }
  }
  const std::string form_prefix = form == SaveForm::Editable ? "editable_" : "";
  // The suffix check is exact: ".pdf" and ".PDF" only.
  const bool file_given = arg.ends_with(".pdf") || arg.ends_with(".PDF");
  // With a file given, the generated document still has kGeneratedPages pages.
  const int pages = !arg.empty() && !file_given ? std::atoi(arg.c_str()) : kGeneratedPages;
  // PDFium is checked before anything is written to disk.
  if (shared_pdfium() == nullptr) {
    std::fprintf(stderr, "PDFium not found: set VELYN_PDFIUM_LIB to libpdfium.so\n");
    return 1;
  }
  char pattern[] = "/tmp/save-bench-XXXXXX";
  // mkdtemp replaces the XXXXXX in `pattern` itself, which then names the created directory.
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path dir = pattern;
  write_document(dir / "source.pdf", pages);
  std::filesystem::create_directories(dir / "generated");
  auto generated = measure(dir / "source.pdf", dir / "generated", form);
  if (!generated) return 1;
  print(*generated, form_prefix, form_prefix + numbered("save_", pages) + "_pages_ms",
        numbered("qpdf_copy_", pages) + "_pages_ms");

  if (file_given) {
    std::filesystem::create_directories(dir / "file");
    // The file is passed as an absolute path to both the opener and the qpdf command.
    auto real = measure(std::filesystem::absolute(arg), dir / "file", form);
    if (!real) return 1;
    std::printf("BENCH file_pages %d pages\n", real->pages);
    print(*real, form_prefix + "file_", form_prefix + "file_save_ms", "file_qpdf_copy_ms");
  }

  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MiB; it covers the whole
  // process, every measurement included.
  std::printf("BENCH save_peak_rss_mib %.1f MiB\n", usage.ru_maxrss / 1024.0);
  std::filesystem::remove_all(dir);
  return 0;
}
