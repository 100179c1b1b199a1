// A hostile review flattened into a generated PDF through the worker's save:
// records made by real actions applied to a shared document (as a peer's
// changes arrive), with extreme coordinates (huge, tiny, negative, infinite,
// not a number), huge ink strokes, long texts in every script and raw bytes,
// on pages past the end or of odd sizes, turned and cropped. The save either
// fails with a text or writes a file that qpdf's check (what `qpdf --check`
// runs: every object read, every stream decoded, every page's content parsed)
// finds free of errors and warnings. Nothing may crash.
//
// The input's first byte picks the document, the rest is a program of actions.
// Without PDFium (no library found) there is nothing to flatten: inputs pass.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFJob.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "actions/apply.h"
#include "actions/review_store.h"
#include "pdf_fixtures.h"
#include "save_fixtures.h"
#include "source/pdfium_library.h"
#include "source/review_snapshot.h"
#include "source/source_jobs.h"

namespace {

using namespace pdf_actions;
using namespace pdf::source;
using namespace pdf::source::testing;
using A = PdfViewerAction;

class Bytes {
 public:
  Bytes(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  bool empty() const { return i_ >= n_; }
  std::uint8_t next() { return i_ < n_ ? d_[i_++] : 0; }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }
  // Up to `max` raw bytes of the input, as they are (not necessarily UTF-8).
  std::string raw(std::size_t max) {
    const std::size_t n = std::min<std::size_t>(below(max + 1), n_ - std::min(i_, n_));
    std::string s(reinterpret_cast<const char*>(d_ + i_), n);
    i_ += n;
    return s;
  }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
  std::size_t i_ = 0;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kExtremes[] = {0.0,     -0.0,  1.0,   -1.0,  0.5,    72.0,   612.0,   792.0,   1e-300, -1e-300,
                                4.9e-324, 1e6,  -1e6,  1e15,  -1e15,  1e300,  -1e300,  1.7976931348623157e308,
                                -1.7976931348623157e308, kInf, -kInf, kNaN, 14400.0, 32767.0, -32768.0, 2147483648.0};

double coord(Bytes& in) {
  const std::uint8_t b = in.next();
  if (b < 128) return static_cast<double>(static_cast<std::int8_t>(in.next())) * (b % 16 + 1);  // near the page
  return kExtremes[b % std::size(kExtremes)];
}

// Texts in every script the markup may meet, and the marks that steer them.
constexpr const char* kScripts[] = {
    "Hello, world", "Привет мир", "Γειά σου κόσμε", "مرحبا بالعالم", "שלום עולם", "नमस्ते दुनिया", "สวัสดีชาวโลก",
    "你好世界", "こんにちは世界", "안녕하세요 세계", "👍🎉👨‍👩‍👧‍👦🏳️‍🌈", "e\u0301\u0302\u0303\u0304\u0305", "\u202Eevil\u202C\u200F\u200D",
    "ሰላም ዓለም", "ᚠᛇᚻ", "𝔘𝔫𝔦𝔠𝔬𝔡𝔢", "tab\tnew\nline\r\f\v", "\x7F\u0085\u2028\u2029", "(unbalanced \\ ) ( [ < /Name %",
    "\xEF\xBF\xBF\xEF\xBF\xBE"};

std::string text(Bytes& in) {
  switch (in.below(4)) {
    case 0: return kScripts[in.below(std::size(kScripts))];
    case 1: return in.raw(64);
    case 2: {  // long: one script repeated, or all of them
      std::string s;
      const std::size_t target = std::size_t{1} << (8 + in.below(9));  // 256 B .. 64 KiB
      const std::size_t pick = in.below(std::size(kScripts) + 1);
      for (std::size_t i = 0; s.size() < target; ++i) {
        s += kScripts[pick < std::size(kScripts) ? pick : i % std::size(kScripts)];
        s += ' ';
      }
      return s;
    }
    default: return "";
  }
}

std::vector<Point> stroke(Bytes& in) {
  std::vector<Point> points;
  std::size_t n = in.below(6);
  if (n == 5) n = std::size_t{1} << (10 + in.below(7));  // 1k .. 64k points
  const double x0 = coord(in), y0 = coord(in), step = coord(in);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i);
    points.push_back({x0 + step * std::sin(t / 7.0), y0 + step * t / static_cast<double>(n)});
  }
  if (!points.empty() && in.below(2)) points.back() = {coord(in), coord(in)};
  return points;
}

const std::string kIds[] = {"a", "b", "c", "d"};
const std::string& id(Bytes& in) { return kIds[in.below(std::size(kIds))]; }
const std::string kColours[] = {"yellow", "green", "pink", "blue", "purple", "Red", ""};
const std::string& colour(Bytes& in) { return kColours[in.below(std::size(kColours))]; }
std::uint64_t page(Bytes& in) {
  const std::uint8_t b = in.next();
  if (b >= 250) return std::numeric_limits<std::uint64_t>::max() - (b - 250);
  return b % 6;  // 0 and past the end included
}

PdfViewerAction random_action(Bytes& in) {
  switch (in.below(8)) {
    case 0: return A::AddAnnotation{id(in), page(in), AnnoGeom::Highlight{coord(in), coord(in), coord(in), coord(in)},
                                    colour(in), text(in)};
    case 1: return A::AddAnnotation{id(in), page(in), AnnoGeom::Ink{stroke(in)}, colour(in), text(in)};
    case 2: return A::CreateNote{id(in), id(in), page(in), coord(in), coord(in), colour(in), text(in),
                                 static_cast<std::int64_t>(coord(in) * 1e3), text(in)};
    case 3: return A::AddReply{id(in), id(in), text(in), text(in)};
    case 4: return A::SetAnnotationPosition{id(in), coord(in), coord(in)};
    case 5: return A::SetCommentBody{id(in), text(in)};
    case 6: {
      std::optional<std::vector<Stroke>> strokes;
      if (in.below(2)) {
        strokes.emplace();
        const std::size_t n = in.below(4) == 3 ? 300 : in.below(4);
        for (std::size_t i = 0; i < n; ++i) strokes->push_back(i < 3 ? stroke(in) : Stroke{{0.1, 0.2}, {0.9, 0.8}});
      }
      return A::AddSignature{id(in), page(in), coord(in), coord(in), coord(in), coord(in), text(in), text(in),
                             std::move(strokes)};
    }
    default: return A::AddAnnotation{id(in), page(in), AnnoGeom::Note{coord(in), coord(in)}, colour(in), text(in)};
  }
}

// The documents the review is flattened into: one Letter page; three pages of
// odd sizes, turned and cropped; a tiny page beside the largest one allowed.
void turn_and_crop(const std::filesystem::path& in, const std::filesystem::path& out) {
  QPDF pdf;
  pdf.processFile(in.c_str());
  int n = 0;
  for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    QPDFObjectHandle dict = page.getObjectHandle();
    dict.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90 * (++n)));
    dict.replaceKey("/CropBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(10.0 * n, 20, 300, 400)));
  }
  QPDFWriter writer(pdf, out.c_str());
  writer.write();
}

FixtureSpec pages(std::vector<FixturePage> list) {
  FixtureSpec spec;
  spec.pages = std::move(list);
  return spec;
}

struct Fixtures {
  TempDir dir;
  std::vector<std::unique_ptr<WorkerState>> states;

  Fixtures() {
    if (shared_pdfium() == nullptr) return;
    write_pdf(dir / "letter.pdf", pages({{612, 792, {"Lorem ipsum dolor sit amet"}}}));
    write_pdf(dir / "odd.pdf", pages({{400, 500, {"one"}}, {842, 595, {"two"}}, {333, 777, {"three"}}}));
    turn_and_crop(dir / "odd.pdf", dir / "turned.pdf");
    write_pdf(dir / "extremes.pdf", pages({{3, 3, {}}, {14400, 14400, {"big"}}}));
    for (const char* name : {"letter.pdf", "turned.pdf", "extremes.pdf"}) {
      auto state = open_state(dir / name, dir / "blobs");
      if (!state) {
        std::fprintf(stderr, "review_flatten: cannot open the generated %s\n", name);
        std::abort();
      }
      states.push_back(std::move(state));
    }
  }
};

// What `qpdf --check FILE` answers, in process: its exit code and report.
int qpdf_check(const std::filesystem::path& file, std::string& report) {
  std::ostringstream out;
  auto logger = QPDFLogger::create();
  logger->setOutputStreams(&out, &out);
  QPDFJob job;
  job.setLogger(logger);
  try {
    job.config()->inputFile(file.string())->check()->checkConfiguration();
    job.run();
  } catch (const std::exception& e) {
    report = out.str() + e.what();
    return QPDFJob::EXIT_ERROR;
  }
  report = out.str();
  return job.getExitCode();
}

std::uint64_t g_save_id = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixtures fixtures;
  if (fixtures.states.empty()) return 0;
  Bytes in(data, size);
  WorkerState& state = *fixtures.states[in.below(fixtures.states.size())];

  docstore::Document doc;
  for (int step = 0; step < 24 && !in.empty(); ++step) {
    auto txn = doc.begin();
    apply_action(txn, random_action(in));
    txn.commit();
  }
  ReviewModel model = read_review_model(doc);
  auto review = std::make_shared<ReviewSnapshot>(
      ReviewSnapshot{std::move(model.annotations), std::move(model.comments), std::move(model.signatures)});
  SaveRequest request{std::move(review), fixtures.dir / "out.pdf", ++g_save_id, kDocument, SaveForm::Flattened};
  SourceReply reply = run_prepare_save(state, kClient, PrepareSave{request});
  if (auto* failed = std::get_if<SaveFailed>(&reply)) {
    if (failed->message.empty()) {
      std::fprintf(stderr, "review_flatten: a save failed without saying why\n");
      std::abort();
    }
    return 0;
  }
  const auto& prepared = std::get<SavePrepared>(reply);
  std::string report;
  if (const int code = qpdf_check(prepared.private_file, report); code != 0) {
    std::fprintf(stderr, "review_flatten: qpdf --check exits %d on the flattened file:\n%s\n", code, report.c_str());
    std::abort();
  }
  run_cancel_save(state, kClient, CancelSave{request});
  return 0;
}
