// What an opened PDF holds of reviews: another reader's annotations (added here
// with pikepdf, a tool we did not write) become review records in the page
// space PDFium shows, with deterministic ids; an embedded review and the
// annotations an editable save wrote for it are recognised; and once taken
// over, the annotations neither render nor reach a save.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "pdf_fixtures.h"
#include "save_fixtures.h"
#include "source/file_review.h"
#include "source/markup_takeover.h"
#include "source/page_render.h"
#include "source/pdfium_library.h"
#include "source/review_snapshot.h"

namespace pdf::source {
namespace {

using pdf_actions::AnnoGeom;
using pdf_actions::Annotation;
using pdf_actions::Comment;
using pdf_actions::MarkupOrigin;
using pdf_actions::Swatch;
using testing::kClient;
using testing::kDocument;
using testing::TempDir;

// Page 1 (612 x 792): a blue highlight over two lines with a comment, a pink
// ink of two strokes, a note with a popup, a reply in Cyrillic and a
// "Completed" review state, a purple free text, a link and a square.
// Page 2: cropped to [100 100 512 692], a yellow highlight.
// Page 3: turned a quarter clockwise, a green highlight.
constexpr const char* kAnnotateScript = R"PY(
import sys, pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.open(sys.argv[1])
def annot(**kw):
    return pdf.make_indirect(Dictionary(Type=Name.Annot, **kw))
def quad(x0, y0, x1, y1):
    return [x0, y1, x1, y1, x0, y0, x1, y0]
p1, p2, p3 = pdf.pages[0], pdf.pages[1], pdf.pages[2]
hl = annot(Subtype=Name.Highlight, NM=String("hl-1"), T=String("Ana"), Contents=String("check this"),
           C=Array([0.25, 0.5, 0.95]), Rect=Array([100, 640, 300, 700]),
           QuadPoints=Array(quad(100, 680, 300, 700) + quad(100, 640, 200, 660)))
ink = annot(Subtype=Name.Ink, T=String("Ben"), C=Array([0.9, 0.3, 0.6]), Rect=Array([0, 0, 100, 100]),
            InkList=Array([Array([10, 10, 20, 20, 30, 10]), Array([50, 50, 60, 60])]))
note = annot(Subtype=Name.Text, NM=String("note-1"), T=String("Cleo"), Contents=String("First note"),
             C=Array([1, 1, 0]), Rect=Array([400, 500, 420, 520]))
popup = annot(Subtype=Name.Popup, Parent=note, Rect=Array([420, 400, 600, 520]))
note.Popup = popup
reply = annot(Subtype=Name.Text, NM=String("reply-1"), T=String("Dan"), Contents=String("\u041e\u0442\u0432\u0435\u0442"),
              IRT=note, Rect=Array([400, 500, 420, 520]))
state = annot(Subtype=Name.Text, T=String("Dan"), IRT=note, State=String("Completed"),
              StateModel=String("Review"), Rect=Array([400, 500, 420, 520]))
free = annot(Subtype=Name.FreeText, T=String("Eve"), Contents=String("Free words"), C=Array([0.55, 0.36, 0.96]),
             DA=String("0 g /Helv 12 Tf"), Rect=Array([50, 300, 250, 340]))
link = annot(Subtype=Name.Link, Rect=Array([50, 50, 150, 70]),
             A=Dictionary(S=Name.URI, URI=String("https://example.com/")))
square = annot(Subtype=Name.Square, Rect=Array([500, 50, 550, 100]), C=Array([1, 0, 0]))
p1.obj.Annots = Array([hl, ink, note, popup, reply, state, free, link, square])
p2.obj.CropBox = Array([100, 100, 512, 692])
p2.obj.Annots = Array([annot(Subtype=Name.Highlight, C=Array([1, 0.8, 0.1]), Rect=Array([150, 580, 250, 600]),
                             QuadPoints=Array(quad(150, 580, 250, 600)))])
p3.obj.Rotate = 90
p3.obj.Annots = Array([annot(Subtype=Name.Highlight, C=Array([0.13, 0.77, 0.37]), Rect=Array([100, 200, 300, 220]),
                             QuadPoints=Array(quad(100, 200, 300, 220)))])
pdf.save(sys.argv[2])
)PY";

// An editable save's file as another reader would keep it: the review
// embedded, its note written as annotations named by the record ids (with a
// popup and a reply), beside a highlight of another reader.
constexpr const char* kCarriedScript = R"PY(
import sys, pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.open(sys.argv[1])
with open(sys.argv[3], 'rb') as f:
    pdf.attachments['io.velyn.pdfviewer.review.json'] = pikepdf.AttachedFileSpec(pdf, f.read())
def annot(**kw):
    return pdf.make_indirect(Dictionary(Type=Name.Annot, **kw))
note = annot(Subtype=Name.Text, NM=String("n-ours"), T=String("Ana"), Contents=String("ours"),
             Rect=Array([10, 10, 30, 30]))
popup = annot(Subtype=Name.Popup, Parent=note, Rect=Array([30, 10, 200, 100]))
note.Popup = popup
reply = annot(Subtype=Name.Text, NM=String("r-ours"), IRT=note, Contents=String("yes"), Rect=Array([10, 10, 30, 30]))
theirs = annot(Subtype=Name.Highlight, NM=String("n-theirs"), Rect=Array([100, 100, 200, 120]),
               QuadPoints=Array([100, 120, 200, 120, 100, 100, 200, 100]))
# Another reader's answer on the review's thread, and the review's own resolved state.
answer = annot(Subtype=Name.Text, NM=String("r-theirs"), IRT=note, T=String("Bo"), Contents=String("no"),
               Rect=Array([10, 10, 30, 30]))
state = annot(Subtype=Name.Text, NM=String(sys.argv[4]), IRT=note, StateModel=String("Review"),
              State=String("Completed"), Rect=Array([10, 10, 30, 30]))
pdf.pages[0].obj.Annots = Array([note, popup, reply, theirs, answer, state])
pdf.save(sys.argv[2])
)PY";

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs `script` under /usr/bin/python3 with the arguments; its output on failure.
std::string run_pikepdf(const TempDir& dir, const char* script, const std::vector<std::filesystem::path>& args) {
  testing::write_text_file(dir / "annotate.py", script);
  std::string command = "/usr/bin/python3 '" + (dir / "annotate.py").string() + "'";
  for (const auto& a : args) command += " '" + a.string() + "'";
  testing::CommandResult r = testing::run_command(command);
  return r.status == 0 ? std::string() : r.output;
}

const std::string kHash(64, 'a');

struct Geometry {
  std::uint64_t page;
  Swatch color;
  std::string author;
  AnnoGeom geom;
};

class FileReviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::isolate_home();
    testing::FixtureSpec spec;
    spec.pages.resize(3);
    testing::write_pdf(dir_ / "plain.pdf", spec);
    const std::string failure = run_pikepdf(dir_, kAnnotateScript, {dir_ / "plain.pdf", dir_ / "annotated.pdf"});
    ASSERT_EQ(failure, "");
    bytes_ = read_bytes(dir_ / "annotated.pdf");
  }

  TempDir dir_;
  std::vector<std::uint8_t> bytes_;
};

TEST_F(FileReviewTest, AnotherReadersMarkupBecomesRecordsInThePageSpaceShown) {
  const FileReview review = read_file_review(bytes_, kHash);
  EXPECT_FALSE(review.carried);

  std::vector<Geometry> geometry;
  for (const Annotation& a : review.foreign.annotations) {
    EXPECT_EQ(a.origin, MarkupOrigin::File);
    geometry.push_back({a.page, a.color, a.author, a.geom});
  }
  using H = AnnoGeom::Highlight;
  using Ink = AnnoGeom::Ink;
  using Note = AnnoGeom::Note;
  const std::vector<Geometry> expected = {
      {1, Swatch::Blue, "Ana", AnnoGeom{H{100, 92, 200, 20}}},  // y = 792 - top
      {1, Swatch::Blue, "Ana", AnnoGeom{H{100, 132, 100, 20}}},
      {1, Swatch::Pink, "Ben", AnnoGeom{Ink{{{10, 782}, {20, 772}, {30, 782}}}}},
      {1, Swatch::Pink, "Ben", AnnoGeom{Ink{{{50, 742}, {60, 732}}}}},
      {1, Swatch::Yellow, "Cleo", AnnoGeom{Note{400, 272}}},
      {1, Swatch::Purple, "Eve", AnnoGeom{Note{50, 452}}},
      {2, Swatch::Yellow, "", AnnoGeom{H{50, 92, 100, 20}}},   // from the crop box's corner
      {3, Swatch::Green, "", AnnoGeom{H{200, 100, 20, 200}}},  // turned with the page
  };
  ASSERT_EQ(geometry.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(geometry[i].page, expected[i].page) << i;
    EXPECT_EQ(geometry[i].color, expected[i].color) << i;
    EXPECT_EQ(geometry[i].author, expected[i].author) << i;
    EXPECT_EQ(geometry[i].geom, expected[i].geom) << i;
  }

  const auto& annotations = review.foreign.annotations;
  ASSERT_EQ(review.foreign.comments.size(), 3u);
  const Comment& on_highlight = review.foreign.comments[0];
  EXPECT_EQ(on_highlight.anno, annotations[0].id);
  EXPECT_EQ(on_highlight.body, "check this");
  EXPECT_EQ(on_highlight.author, "Ana");
  EXPECT_TRUE(on_highlight.replies.empty());
  EXPECT_FALSE(on_highlight.resolved);
  const Comment& on_note = review.foreign.comments[1];
  EXPECT_EQ(on_note.anno, annotations[4].id);
  EXPECT_EQ(on_note.page, 1u);
  EXPECT_EQ(on_note.author, "Cleo");
  EXPECT_EQ(on_note.body, "First note");
  ASSERT_EQ(on_note.replies.size(), 1u);  // the state is no reply of its own
  EXPECT_EQ(on_note.replies[0].author, "Dan");
  EXPECT_EQ(on_note.replies[0].body, "Ответ");
  EXPECT_TRUE(on_note.resolved);
  const Comment& on_free_text = review.foreign.comments[2];
  EXPECT_EQ(on_free_text.anno, annotations[5].id);
  EXPECT_EQ(on_free_text.body, "Free words");
  EXPECT_EQ(on_free_text.author, "Eve");
  for (const Comment& c : review.foreign.comments) EXPECT_EQ(c.origin, MarkupOrigin::File);

  // Taken over: everything converted with its popup and replies; the link
  // and the square stay on the page.
  std::vector<std::tuple<std::size_t, std::size_t, std::string>> taken;
  for (const FileAnnotation& a : review.takeover) {
    EXPECT_EQ(a.marker, file_markup_marker(kHash));
    taken.emplace_back(a.page, a.index, a.subtype);
  }
  const std::vector<std::tuple<std::size_t, std::size_t, std::string>> expected_taken = {
      {0, 0, "Highlight"}, {0, 1, "Ink"},      {0, 2, "Text"},      {0, 3, "Popup"},
      {0, 4, "Text"},      {0, 5, "Text"},     {0, 6, "FreeText"},  {1, 0, "Highlight"},
      {2, 0, "Highlight"}};
  EXPECT_EQ(taken, expected_taken);
}

TEST_F(FileReviewTest, IdsAreTheSameForTheSameFileAndDifferForAnother) {
  const FileReview first = read_file_review(bytes_, kHash);
  const FileReview again = read_file_review(bytes_, kHash);
  const FileReview other = read_file_review(bytes_, std::string(64, 'b'));
  EXPECT_EQ(first, again);
  std::set<std::string> ids;
  for (const auto& a : first.foreign.annotations) ids.insert(a.id);
  for (const auto& c : first.foreign.comments) {
    ids.insert(c.id);
    for (const auto& r : c.replies) ids.insert(r.id);
  }
  EXPECT_EQ(ids.size(), first.foreign.annotations.size() + first.foreign.comments.size() + 1) << "ids repeat";
  for (const auto& id : ids) EXPECT_EQ(id.size(), 36u) << id;
  for (std::size_t i = 0; i < first.foreign.annotations.size(); ++i) {
    EXPECT_NE(first.foreign.annotations[i].id, other.foreign.annotations[i].id);
  }
}

TEST_F(FileReviewTest, AnEmbeddedReviewClaimsItsAnnotationsAndABrokenOneCostsOnlyItself) {
  CarriedReview carried;
  carried.review_id = "r-1";
  carried.form = SaveForm::Editable;
  carried.review.annotations = {Annotation{"n-ours", 1, Swatch::Yellow, "Ana", AnnoGeom{AnnoGeom::Note{10, 762}}}};
  carried.review.comments = {Comment{"c-ours", "n-ours", 1, "Ana", "ours", 1, true, {{"r-ours", "", "yes"}}}};
  struct Case {
    std::string attachment;
    bool readable;
  };
  const Case cases[] = {{write_carried_review(carried), true}, {"{\"format\": \"io.velyn.pdfviewer.review\", [", false}};
  for (const Case& c : cases) {
    testing::write_text_file(dir_ / "review.json", c.attachment);
    ASSERT_EQ(run_pikepdf(dir_, kCarriedScript, {dir_ / "plain.pdf", dir_ / "carried.pdf", dir_ / "review.json",
                                                  state_reply_name("c-ours")}),
              "");
    const FileReview review = read_file_review(read_bytes(dir_ / "carried.pdf"), kHash);
    ASSERT_EQ(review.carried.has_value(), c.readable);
    std::vector<std::pair<std::size_t, std::string>> markers;
    for (const FileAnnotation& a : review.takeover) markers.emplace_back(a.index, a.marker);
    if (c.readable) {
      EXPECT_EQ(*review.carried, carried);
      const std::string ours = carried_review_marker("r-1");
      const std::string theirs = file_markup_marker(kHash);
      EXPECT_EQ(markers, (std::vector<std::pair<std::size_t, std::string>>{
                             {0, ours}, {1, ours}, {2, ours}, {3, theirs}, {4, theirs}, {5, ours}}));
      // The other reader's highlight, and their answer on the review's
      // thread as a thread of its own: restoring the review hides neither.
      ASSERT_EQ(review.foreign.annotations.size(), 2u);
      ASSERT_EQ(review.foreign.comments.size(), 1u);
      EXPECT_EQ(review.foreign.comments[0].author, "Bo");
      EXPECT_EQ(review.foreign.comments[0].body, "no");
    } else {
      // Without the review, its annotations are another reader's like any.
      EXPECT_EQ(markers.size(), 6u);
      EXPECT_EQ(review.foreign.annotations.size(), 2u);
      ASSERT_EQ(review.foreign.comments.size(), 1u);
      EXPECT_EQ(review.foreign.comments[0].replies.size(), 2u);
      EXPECT_TRUE(review.foreign.comments[0].resolved);
    }
  }
}

TEST_F(FileReviewTest, ObjectsPackedInObjectStreamsReadTheSame) {
  // Packed objects cannot be looked at before parsing: every annotation is read.
  constexpr const char* kPack = R"PY(
import sys, pikepdf
pikepdf.open(sys.argv[1]).save(sys.argv[2], object_stream_mode=pikepdf.ObjectStreamMode.generate)
)PY";
  ASSERT_EQ(run_pikepdf(dir_, kPack, {dir_ / "annotated.pdf", dir_ / "packed.pdf"}), "");
  const FileReview packed = read_file_review(read_bytes(dir_ / "packed.pdf"), kHash);
  EXPECT_EQ(packed.takeover.size(), 9u);
  EXPECT_EQ(packed, read_file_review(bytes_, kHash));
}

TEST_F(FileReviewTest, AProtectedFileKeepsItsMarkupOnItsPages) {
  ASSERT_TRUE(testing::encrypt_pdf(dir_ / "annotated.pdf", dir_ / "protected.pdf", ""));
  EXPECT_TRUE(read_file_review(read_bytes(dir_ / "protected.pdf"), kHash).empty());
  EXPECT_FALSE(read_file_review(bytes_, kHash).empty());
}

TEST(FileReviewText, PdfTextStringsDecodeOrAreDropped) {
  struct Case {
    std::string bytes;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xe9", "café"},                                         // PDFDocEncoding
      {"\x80 \x93", "• ﬁ"},                                       // PDFDocEncoding's own upper half
      {std::string("\xfe\xff\x04\x1e\x00!", 6), "О!"},            // UTF-16BE
      {std::string("\xfe\xff\xd8\x3d\xde\x00", 6), "😀"},         // a surrogate pair
      {std::string("\xfe\xff\xd8\x3d\x00\x41", 6), std::nullopt},  // an unpaired surrogate
      {std::string("\xfe\xff\x00", 3), std::nullopt},              // an odd length
      {std::string("\xfe\xff\x00\x41\x00\x00", 6), "A"},           // a terminating NUL
      {std::string("a\0b", 3), std::nullopt},                      // a NUL inside
      {"\xef\xbb\xbf\xc3\xa9", "é"},                               // UTF-8 with its mark
      {"\xef\xbb\xbf\xc3\x28", std::nullopt},                      // bad UTF-8 after the mark
      {std::string(kFileReviewTextLimit + 1, 'x'), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_pdf_text(c.bytes), c.text) << c.bytes.substr(0, 16);
}

// The worker's document of the annotated file, opened as the viewer opens it.
class TakeOverTest : public FileReviewTest {
 protected:
  void SetUp() override {
    FileReviewTest::SetUp();
    if (HasFatalFailure()) return;
    if (shared_pdfium() == nullptr) GTEST_SKIP() << "PDFium not found: set VELYN_PDFIUM_LIB to libpdfium.so";
    state_ = testing::open_state(dir_ / "annotated.pdf", dir_ / "blobs");
    ASSERT_NE(state_, nullptr);
  }
  WorkerDocument& doc() { return *state_->lookup_document(kClient, kDocument); }

  // The colour PDFium renders at review-space point (x, y) of plan page `index`.
  testing::Rgb pixel(std::size_t index, double x, double y) {
    const auto size = doc().plan_page_sizes().at(index);
    auto image = render_page(doc(), index, 600);
    if (!image) return {-1, -1, -1};
    const double scale = image->width / size.width;
    const std::size_t at = (static_cast<std::size_t>(y * scale) * image->width + static_cast<std::size_t>(x * scale)) * 4;
    const auto& rgba = *image->rgba;
    return {rgba[at], rgba[at + 1], rgba[at + 2]};
  }

  std::unique_ptr<WorkerState> state_;
};

TEST_F(TakeOverTest, TakenOverMarkupLeavesTheRenderCopyAndTheSavedFile) {
  ASSERT_NE(doc().file_review_now(), nullptr);
  const std::string marker = file_markup_marker(*doc().opened_hash);
  // Where each highlight's record says it is, PDFium draws it now.
  const testing::Rgb white{255, 255, 255};
  struct Spot {
    std::size_t page;
    double x, y;
  };
  const Spot spots[] = {{0, 200, 102}, {1, 100, 102}, {2, 210, 200}};
  for (const Spot& s : spots) EXPECT_FALSE(testing::near(pixel(s.page, s.x, s.y), white, 30)) << s.page;

  // A marker the open did not find changes nothing.
  EXPECT_TRUE(take_over_file_markup(doc(), std::vector<std::string>{"file:" + std::string(64, '0')}).empty());
  const std::vector<std::string> markers{marker};
  EXPECT_EQ(take_over_file_markup(doc(), markers), (std::vector<std::uint64_t>{0, 1, 2}));
  for (const Spot& s : spots) EXPECT_TRUE(testing::near(pixel(s.page, s.x, s.y), white, 3)) << s.page;
  EXPECT_TRUE(take_over_file_markup(doc(), markers).empty()) << "taken over once";

  SaveRequest request{std::make_shared<const ReviewSnapshot>(), dir_ / "saved.pdf", 1, kDocument};
  SourceReply prepared = run_prepare_save(*state_, kClient, PrepareSave{request});
  ASSERT_TRUE(std::holds_alternative<SavePrepared>(prepared));
  SourceReply committed =
      run_commit_save(*state_, kClient, CommitSave{request, std::get<SavePrepared>(prepared).private_file});
  ASSERT_TRUE(std::holds_alternative<SaveCommitted>(committed));

  // qpdf finds no object of the taken-over annotations anywhere in the file:
  // only the link and the square are left.
  testing::CommandResult json =
      testing::run_command("qpdf --json=2 --json-key=qpdf '" + (dir_ / "saved.pdf").string() + "'");
  ASSERT_EQ(json.status, 0) << json.output;
  std::multiset<std::string> subtypes;
  const nlohmann::json objects = nlohmann::json::parse(json.output).at("qpdf").at(1);
  for (const auto& [key, object] : objects.items()) {
    if (!object.contains("value") || !object["value"].is_object()) continue;
    const auto& value = object["value"];
    if (value.contains("/Subtype") && value.contains("/Rect")) subtypes.insert(value["/Subtype"].get<std::string>());
  }
  EXPECT_EQ(subtypes, (std::multiset<std::string>{"/Link", "/Square"}));
}

TEST_F(TakeOverTest, APageChangedSinceTheOpenKeepsItsAnnotations) {
  // The open's reading no longer matches the page: the first entry is now a
  // link where a highlight was read.
  auto review = std::make_shared<FileReview>(*doc().file_review_now());
  review->takeover.push_back(FileAnnotation{0, 7, "Highlight", file_markup_marker(*doc().opened_hash)});
  doc().file_review = review;
  EXPECT_EQ(take_over_file_markup(doc(), std::vector<std::string>{file_markup_marker(*doc().opened_hash)}),
            (std::vector<std::uint64_t>{1, 2}));
  EXPECT_FALSE(testing::near(pixel(0, 200, 102), {255, 255, 255}, 30)) << "page 1 keeps its highlight";
}

}  // namespace
}  // namespace pdf::source
