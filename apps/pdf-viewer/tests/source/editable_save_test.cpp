// Saves that carry their review, judged by tools we did not write: the
// editable form's annotations as pikepdf and qpdf --json read them, its pages
// as pdftoppm draws them and their content as it was; and the review
// attachment of both forms, read back into the review it was made from; and
// on cropped and turned pages, the markup of both forms where the page shows
// it, and the editable form's annotations read back to the same places.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>

#include "opened_source_test.h"
#include "pdf_fixtures.h"
#include "save_fixtures.h"
#include "source/annotation_writing.h"
#include "source/carried_review.h"
#include "source/file_review.h"

namespace pdf::source {
namespace {

using nlohmann::json;
using pdf_actions::AnnoGeom;
using pdf_actions::Annotation;
using pdf_actions::Comment;
using pdf_actions::MarkupOrigin;
using pdf_actions::Reply;
using pdf_actions::Signature;
using pdf_actions::Swatch;

// A member of a JSON object, null when absent.
json field(const json& object, const char* key) {
  return object.is_object() && object.contains(key) ? object[key] : json();
}

json pikepdf_report(const std::filesystem::path& pdf) {
  const auto run = testing::run_command("/usr/bin/python3 '" ANNOTATIONS_REPORT "' '" + pdf.string() + "'");
  if (run.status != 0) return json();
  return json::parse(run.output, nullptr, false);
}

// qpdf --json's strings are "u:text" (or "b:hex"), names "/Name", references "N 0 R".
std::string qpdf_text(const json& value) {
  if (!value.is_string()) return "";
  const std::string s = value.get<std::string>();
  if (s.starts_with("u:")) return s.substr(2);
  if (s.starts_with("/")) return s.substr(1);
  return s;
}

// One annotation as a table row: page, subtype, /NM, /T, /Contents, and the
// /NM its /IRT names.
struct Row {
  int page = 0;
  std::string subtype, name, author, contents, irt;
  friend bool operator==(const Row&, const Row&) = default;
};
std::ostream& operator<<(std::ostream& out, const Row& r) {
  return out << r.page << " " << r.subtype << " " << r.name << " T=" << r.author << " Contents=" << r.contents
             << " IRT=" << r.irt;
}

std::vector<Row> qpdf_rows(const std::filesystem::path& pdf) {
  const auto run = testing::run_command("qpdf --json=2 --json-key=pages --json-key=qpdf '" + pdf.string() + "'");
  const json report = json::parse(run.output, nullptr, false);
  if (report.is_discarded()) return {};
  const json objects = field(report, "qpdf").is_array() ? field(report, "qpdf")[1] : json();
  auto object = [&](const json& ref) -> json {
    if (!ref.is_string()) return ref;  // a direct object
    const std::string key = "obj:" + ref.get<std::string>();
    return field(field(objects, key.c_str()), "value");
  };
  std::vector<Row> rows;
  int page_number = 0;
  for (const json& page : field(report, "pages")) {
    ++page_number;
    const json annots = field(object(field(page, "object")), "/Annots");
    for (const json& ref : object(annots)) {
      const json a = object(ref);
      auto member = [](const json& dict, const char* key) { return dict.contains(key) ? dict[key] : json(); };
      rows.push_back(Row{page_number, qpdf_text(member(a, "/Subtype")), qpdf_text(member(a, "/NM")),
                         qpdf_text(member(a, "/T")), qpdf_text(member(a, "/Contents")),
                         a.contains("/IRT") ? qpdf_text(member(object(a["/IRT"]), "/NM")) : ""});
    }
  }
  return rows;
}

std::string text_of(const json& value) { return value.is_string() ? value.get<std::string>() : ""; }

std::vector<Row> pikepdf_rows(const json& report) {
  std::vector<Row> rows;
  int page_number = 0;
  for (const json& page : field(report, "pages")) {
    ++page_number;
    for (const json& a : field(page, "annotations")) {
      std::string subtype = text_of(field(a, "subtype"));
      if (subtype.starts_with("/")) subtype.erase(0, 1);
      rows.push_back(Row{page_number, subtype, text_of(field(a, "nm")), text_of(field(a, "author")), text_of(field(a, "contents")),
                         text_of(field(a, "irt"))});
    }
  }
  return rows;
}

// The annotation named `name` in a pikepdf report; null when there is none.
json find_annotation(const json& report, std::string_view name) {
  for (const json& page : field(report, "pages")) {
    for (const json& a : field(page, "annotations")) {
      if (text_of(field(a, "nm")) == name) return a;
    }
  }
  ADD_FAILURE() << "no annotation named " << name;
  return json();
}

std::vector<double> rgb(Swatch s) {
  switch (s) {
    case Swatch::Yellow: return {250 / 255.0, 204 / 255.0, 21 / 255.0};
    case Swatch::Green: return {34 / 255.0, 197 / 255.0, 94 / 255.0};
    case Swatch::Pink: return {236 / 255.0, 72 / 255.0, 153 / 255.0};
    case Swatch::Blue: return {59 / 255.0, 130 / 255.0, 246 / 255.0};
    case Swatch::Purple: return {139 / 255.0, 92 / 255.0, 246 / 255.0};
  }
  return {};
}

void expect_numbers(const json& actual, const std::vector<double>& expected, std::string_view what) {
  ASSERT_TRUE(actual.is_array()) << what;
  ASSERT_EQ(actual.size(), expected.size()) << what << " " << actual.dump();
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i].get<double>(), expected[i], 0.01) << what;
}

// The carried review of `report`, read as the viewer reads it.
velyn::Result<CarriedReview> carried_of(const json& report) {
  const json attachments = field(report, "attachments");
  const auto it = attachments.find(std::string(kCarriedReviewFileName));
  if (it == attachments.end()) return velyn::fail("no review attachment");
  if (text_of((*it)["mime"]) != kCarriedReviewMimeType) return velyn::fail("MIME type " + (*it)["mime"].dump());
  const std::string hex = text_of((*it)["hex"]);
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return read_carried_review(bytes);
}

Comment comment(std::string id, std::optional<std::string> anno, std::uint64_t page, std::string author,
                std::string body, bool resolved, std::vector<Reply> replies = {},
                MarkupOrigin origin = MarkupOrigin::Here) {
  Comment c;
  c.id = std::move(id);
  c.anno = std::move(anno);
  c.page = page;
  c.author = std::move(author);
  c.body = std::move(body);
  c.resolved = resolved;
  c.replies = std::move(replies);
  c.origin = origin;
  return c;
}

// Every kind of record on the three pages "Page 1", "Page 2", "Page 3": a
// highlight over the first page's text, with a comment; another reader's ink
// taken over from the file; a highlight and its comment carried by an earlier
// flattened save; a note with a resolved comment and its replies, and a
// second comment (in Cyrillic); a highlight of no width; a comment of no
// annotation; a typed and a drawn signature.
ReviewSnapshot every_kind() {
  ReviewSnapshot review;
  review.annotations = {
      Annotation{"hl-1", 1, Swatch::Yellow, "Ada", AnnoGeom::Highlight{60, 58, 240, 20}},
      Annotation{"ink-1", 1, Swatch::Green, "Ada", AnnoGeom::Ink{{{300, 600}, {500, 600}, {500, 650}}},
                 MarkupOrigin::File},
      Annotation{"hl-flat", 1, Swatch::Blue, "Ada", AnnoGeom::Highlight{100, 300, 200, 30}, MarkupOrigin::Flattened},
      Annotation{"note-1", 2, Swatch::Pink, "Ada", AnnoGeom::Note{300, 300}},
      Annotation{"hl-empty", 2, Swatch::Purple, "Ada", AnnoGeom::Highlight{100, 600, 0, 20}},  // no width
  };
  review.comments = {
      comment("c-1", "note-1", 2, "Ada", "Check this figure", true,
              {Reply{"r-1", "Grace", "Agreed"}, Reply{"r-2", "Linus", "Fixed in v2"}}),
      comment("c-hl", "hl-1", 1, "Grace", "On the title", false),
      comment("c-2", "note-1", 2, "Linus", "Second thoughts: ещё раз", false),
      comment("c-loose", std::nullopt, 3, "Edsger", "General remark", false),
      comment("c-flat", "hl-flat", 1, "Ada", "Already in the page", true, {}, MarkupOrigin::Flattened),
  };
  review.signatures = {
      Signature{"s-typed", 3, 100, 500, 200, 60, "Ada Lovelace", "2024-05-01", std::nullopt},
      Signature{"s-drawn", 3, 100, 650, 200, 60, "Grace Hopper", "2024-07-03",
                std::vector<pdf_actions::Stroke>{{{0, 0.5}, {1, 0.5}}}},
  };
  return review;
}

class EditableSaveTest : public testing::OpenedSourceTest {};

TEST_F(EditableSaveTest, EveryKindIsAStandardAnnotationThatPeerToolsRead) {
  const ReviewSnapshot review = every_kind();
  auto saved = save(review, dir_ / "editable.pdf", SaveForm::Editable);
  ASSERT_TRUE(saved) << saved.error().message;
  std::string check;
  EXPECT_TRUE(testing::qpdf_check_ok(*saved, &check)) << check;

  const std::string state = state_reply_name("c-1");
  const std::vector<Row> expected = {
      {1, "Highlight", "hl-1", "Grace", "On the title", ""},
      {1, "Popup", "hl-1/popup", "", "", ""},
      {1, "Ink", "ink-1", "Ada", "", ""},
      {2, "Text", "note-1", "Ada", "Check this figure", ""},
      {2, "Popup", "note-1/popup", "", "", ""},
      {2, "Text", "r-1", "Grace", "Agreed", "note-1"},
      {2, "Text", "r-2", "Linus", "Fixed in v2", "note-1"},
      {2, "Text", state, "Ada", "Completed", "note-1"},
      {2, "Text", "c-2", "Linus", "Second thoughts: ещё раз", "note-1"},
      {2, "Highlight", "hl-empty", "Ada", "", ""},
      {3, "Text", "c-loose", "Edsger", "General remark", ""},
      {3, "Popup", "c-loose/popup", "", "", ""},
      {3, "Stamp", "s-typed", "Ada Lovelace", "Signed by Ada Lovelace on 2024-05-01", ""},
      {3, "Stamp", "s-drawn", "Grace Hopper", "Signed by Grace Hopper on 2024-07-03", ""},
  };
  EXPECT_EQ(qpdf_rows(*saved), expected);
  const json report = pikepdf_report(*saved);
  ASSERT_FALSE(report.is_discarded() || report.is_null()) << "pikepdf could not read the file";
  EXPECT_EQ(pikepdf_rows(report), expected);

  // What each kind carries beyond the table, as pikepdf reads it.
  const std::regex pdf_date(R"(D:\d{14}Z)");
  for (const Row& row : expected) {
    const json a = find_annotation(report, row.name);
    if (row.subtype == "Popup") {
      const std::string parent = row.name.substr(0, row.name.size() - std::string("/popup").size());
      EXPECT_EQ(text_of(field(a, "parent")), parent);
      EXPECT_EQ(text_of(field(find_annotation(report, parent), "popup")), row.name);
      continue;
    }
    EXPECT_TRUE(std::regex_match(text_of(field(a, "modified")), pdf_date)) << row.name << " " << field(a, "modified");
    EXPECT_TRUE(std::regex_match(text_of(field(a, "created")), pdf_date)) << row.name << " " << field(a, "created");
    EXPECT_TRUE(field(a, "appearance").get<bool>()) << row.name;
    const bool is_state = row.name == state;
    EXPECT_EQ(text_of(field(a, "state")), is_state ? "Completed" : "") << row.name;
    EXPECT_EQ(text_of(field(a, "state_model")), is_state ? "Review" : "") << row.name;
  }
  expect_numbers(field(find_annotation(report, "hl-1"), "color"), rgb(Swatch::Yellow), "highlight /C");
  // One quadrilateral: top left, top right, bottom left, bottom right (page 792 high).
  expect_numbers(field(find_annotation(report, "hl-1"), "quad_points"), {60, 734, 300, 734, 60, 714, 300, 714},
                 "highlight /QuadPoints");
  expect_numbers(field(find_annotation(report, "ink-1"), "color"), rgb(Swatch::Green), "ink /C");
  const json ink = field(find_annotation(report, "ink-1"), "ink_list");
  ASSERT_EQ(ink.size(), 1u);
  expect_numbers(ink[0], {300, 192, 500, 192, 500, 142}, "ink /InkList");
  expect_numbers(field(find_annotation(report, "note-1"), "color"), rgb(Swatch::Pink), "note /C");
  expect_numbers(field(find_annotation(report, "r-1"), "color"), rgb(Swatch::Pink), "reply /C");
  // A stamp's rectangle (which clips its appearance) holds the date line drawn below a short box.
  const json stamp = field(find_annotation(report, "s-typed"), "rect");
  ASSERT_EQ(stamp.size(), 4u);
  EXPECT_LT(stamp[1].get<double>(), 792 - (500 + 0.62 * 60 + 24 + 2));
  EXPECT_NEAR(stamp[3].get<double>(), 792 - 500, 0.01);
  // A comment of no annotation sits in the page's top-left corner.
  expect_numbers(field(find_annotation(report, "c-loose"), "rect"), {0, 776, 16, 792}, "loose comment /Rect");

  // The pages' content is the source's, byte for byte (decoded).
  const json source = pikepdf_report(dir_ / "source.pdf");
  const json saved_pages = field(report, "pages"), source_pages = field(source, "pages");
  ASSERT_EQ(saved_pages.size(), 3u);
  ASSERT_EQ(source_pages.size(), 3u);
  for (std::size_t p = 0; p < source_pages.size(); ++p) {
    EXPECT_EQ(field(saved_pages[p], "content"), field(source_pages[p], "content")) << "page " << p + 1;
  }

  // The appearances as pdftoppm draws them: the highlight multiplies (its
  // colour on white, the text under it still dark), the flattened record is
  // not drawn again, the ink, the note's marker, the signatures' strokes and
  // typed script.
  const testing::Raster p1 = testing::render_page(*saved, 1);
  EXPECT_TRUE(testing::near(p1.at(250, 68), {250, 204, 21}, 12));
  int darkest = 255;
  for (int y = 60; y < 76; ++y) {
    for (int x = 72; x < 110; ++x) darkest = std::min(darkest, p1.at(x, y).r + p1.at(x, y).g);
  }
  EXPECT_LT(darkest, 120) << "the text under the highlight";
  EXPECT_TRUE(testing::near(p1.at(200, 315), {255, 255, 255}, 2)) << "the flattened record is drawn again";
  EXPECT_TRUE(testing::near(p1.at(400, 600), {34, 197, 94}, 40));
  const testing::Raster p2 = testing::render_page(*saved, 2);
  EXPECT_TRUE(testing::near(p2.at(308, 308), {236, 72, 153}, 12));
  const testing::Raster p3 = testing::render_page(*saved, 3);
  EXPECT_LT(p3.at(200, 670).r, 120) << "the drawn signature";
  int script = 0;
  for (int y = 506; y < 534; ++y) {
    for (int x = 112; x < 288; ++x) script += p3.at(x, y).r < 120 ? 1 : 0;
  }
  EXPECT_GT(script, 40) << "the typed signature";

  // The review travels along, its records as they were.
  auto carried = carried_of(report);
  ASSERT_TRUE(carried) << carried.error().message;
  EXPECT_EQ(carried->form, SaveForm::Editable);
  EXPECT_EQ(carried->review_id.size(), 36u);
  EXPECT_EQ(carried->review,
            (pdf_actions::ReviewModel{review.annotations, review.comments, review.signatures}));
}

TEST_F(EditableSaveTest, FlattenedSavesCarryTheReviewAndDrawNothingAlreadyFlattened) {
  const ReviewSnapshot review = every_kind();
  auto first = save(review, dir_ / "flat.pdf");
  ASSERT_TRUE(first) << first.error().message;
  auto second = save(review, dir_ / "flat-again.pdf");
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_TRUE(testing::qpdf_check_ok(*first));

  const json report = pikepdf_report(*first);
  ASSERT_FALSE(report.is_discarded() || report.is_null());
  for (const json& page : report["pages"]) EXPECT_TRUE(page["annotations"].empty());
  auto carried = carried_of(report);
  ASSERT_TRUE(carried) << carried.error().message;
  EXPECT_EQ(carried->form, SaveForm::Flattened);
  EXPECT_EQ(carried->review,
            (pdf_actions::ReviewModel{review.annotations, review.comments, review.signatures}));
  auto again = carried_of(pikepdf_report(*second));
  ASSERT_TRUE(again);
  EXPECT_NE(again->review_id, carried->review_id) << "every save names its review anew";

  const testing::Raster p1 = testing::render_page(*first, 1);
  EXPECT_TRUE(testing::near(p1.at(250, 68), {253, 237, 172}, 8)) << "the highlight made here";
  EXPECT_TRUE(testing::near(p1.at(200, 315), {255, 255, 255}, 2)) << "the flattened record is drawn again";
  EXPECT_TRUE(testing::near(p1.at(400, 600), {34, 197, 94}, 40)) << "the ink taken over from the file";
}

// Five blank 612 x 792 pages, each cropped to [100 150 500 700]: turned 0, 90,
// 180 and 270 degrees by their own /Rotate, and the last turned -90 by the
// page tree's root.
constexpr const char* kFrameScript = R"PY(
import sys, pikepdf
from pikepdf import Array
pdf = pikepdf.open(sys.argv[1])
for page, turn in zip(pdf.pages, [0, 90, 180, 270, None]):
    page.obj.CropBox = Array([100, 150, 500, 700])
    if turn is not None:
        page.obj.Rotate = turn
pdf.Root.Pages.Rotate = -90
pdf.save(sys.argv[2])
)PY";

// The file without its review attachment, as a reader that keeps only the
// annotations would leave it.
constexpr const char* kDropReviewScript = R"PY(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
for name in list(pdf.attachments.keys()):
    del pdf.attachments[name]
pdf.save(sys.argv[2])
)PY";

std::string run_python(const std::filesystem::path& dir, const char* script, const std::vector<std::filesystem::path>& args) {
  testing::write_text_file(dir / "script.py", script);
  std::string command = "/usr/bin/python3 '" + (dir / "script.py").string() + "'";
  for (const auto& a : args) command += " '" + a.string() + "'";
  const testing::CommandResult r = testing::run_command(command);
  return r.status == 0 ? std::string() : r.output;
}

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A pixel of a swatch, either blended over white (flattened) or multiplied
// (editable): its hue stands out from white and from the other swatches.
bool bluish(testing::Rgb p) { return p.b > 200 && p.b - p.r > 40 && p.b - p.g > 25; }
bool pinkish(testing::Rgb p) { return p.r > 180 && p.r - p.g > 60 && p.b - p.g > 20; }
bool greenish(testing::Rgb p) { return p.g > 150 && p.g - p.r > 80 && p.g - p.b > 50; }

struct Area {
  double left, top, right, bottom;
  bool holds(int x, int y, double margin) const {
    return x + 1 > left - margin && x < right + margin && y + 1 > top - margin && y < bottom + margin;
  }
};

TEST_F(EditableSaveTest, MarkupLandsWhereTheCroppedAndTurnedPageShowsIt) {
  testing::FixtureSpec spec;
  spec.pages.resize(5);
  testing::write_pdf(dir_ / "blank.pdf", spec);
  ASSERT_EQ(run_python(dir_.path(), kFrameScript, {dir_ / "blank.pdf", dir_ / "framed.pdf"}), "");
  state_ = testing::open_state(dir_ / "framed.pdf", dir_ / "blobs");
  ASSERT_NE(state_, nullptr);

  struct Page {
    int turns;
    int width, height;  // as displayed
  };
  const Page pages[] = {{0, 400, 550}, {1, 550, 400}, {2, 400, 550}, {3, 550, 400}, {3, 550, 400}};
  // On every page, at the same place of the page as displayed: a blue
  // highlight, a pink ink stroke with a corner and a green note (whose icon
  // stays upright).
  const AnnoGeom::Highlight band{40, 60, 120, 30};
  const std::vector<pdf_actions::Point> stroke{{200, 250}, {330, 250}, {330, 340}};
  const AnnoGeom::Note pin{250, 60};
  ReviewSnapshot review;
  for (std::uint64_t page = 1; page <= std::size(pages); ++page) {
    review.annotations.push_back(
        Annotation{"hl-" + std::to_string(page), page, Swatch::Blue, "Ada", AnnoGeom{band}});
    review.annotations.push_back(
        Annotation{"ink-" + std::to_string(page), page, Swatch::Pink, "Ada", AnnoGeom{AnnoGeom::Ink{stroke}}});
    review.annotations.push_back(Annotation{"note-" + std::to_string(page), page, Swatch::Green, "Ada", AnnoGeom{pin}});
  }
  const Area band_area{band.x, band.y, band.x + band.w, band.y + band.h};
  const Area ink_areas[] = {{200, 250, 330, 250}, {330, 250, 330, 340}};
  const Area pin_area{pin.x, pin.y, pin.x + 16, pin.y + 16};

  for (const SaveForm form : {SaveForm::Flattened, SaveForm::Editable}) {
    const std::string label = form == SaveForm::Editable ? "editable" : "flattened";
    auto saved = save(review, dir_ / (label + ".pdf"), form);
    ASSERT_TRUE(saved) << label << ": " << saved.error().message;
    std::string check;
    EXPECT_TRUE(testing::qpdf_check_ok(*saved, &check)) << label << ": " << check;
    for (std::size_t i = 0; i < std::size(pages); ++i) {
      const Page& page = pages[i];
      const std::string where = label + " page " + std::to_string(i + 1);
      const testing::Raster raster = testing::render_page(*saved, static_cast<int>(i) + 1);
      ASSERT_EQ(raster.width, page.width) << where;
      ASSERT_EQ(raster.height, page.height) << where;
      int blue_inside = 0, pink_on_stroke = 0, green_inside = 0, stray = 0;
      std::string first_stray;
      auto stray_at = [&](const char* colour, int x, int y) {
        if (stray++ == 0) first_stray = std::string(colour) + " at " + std::to_string(x) + "," + std::to_string(y);
      };
      for (int y = 0; y < raster.height; ++y) {
        for (int x = 0; x < raster.width; ++x) {
          const testing::Rgb p = raster.at(x, y);
          if (bluish(p)) {
            if (!band_area.holds(x, y, 1)) stray_at("blue", x, y);
            blue_inside += band_area.holds(x, y, -1) ? 1 : 0;
          }
          if (pinkish(p)) {
            const bool on_stroke = ink_areas[0].holds(x, y, 2.5) || ink_areas[1].holds(x, y, 2.5);
            if (!on_stroke) stray_at("pink", x, y);
            pink_on_stroke += on_stroke ? 1 : 0;
          }
          if (greenish(p)) {
            if (!pin_area.holds(x, y, 1)) stray_at("green", x, y);
            green_inside += pin_area.holds(x, y, -1) ? 1 : 0;
          }
        }
      }
      EXPECT_EQ(stray, 0) << where << ": markup colour off its place, first " << first_stray;
      EXPECT_EQ(blue_inside, (band.w - 2) * (band.h - 2)) << where << ": the highlight is not all there";
      EXPECT_GT(pink_on_stroke, 2 * (130 + 90) * 9 / 10) << where << ": the ink is not all there";
      EXPECT_EQ(green_inside, 14 * 14) << where << ": the note is not all there";
    }
    if (form != SaveForm::Editable) continue;

    // The annotations, read back by the reader of other readers' markup,
    // name the places they were made at.
    ASSERT_EQ(run_python(dir_.path(), kDropReviewScript, {*saved, dir_ / "annotations-only.pdf"}), "");
    const FileReview read = read_file_review(file_bytes(dir_ / "annotations-only.pdf"), std::string(64, 'c'));
    ASSERT_FALSE(read.carried);
    ASSERT_EQ(read.foreign.annotations.size(), 3 * std::size(pages));
    for (const Annotation& a : read.foreign.annotations) {
      const std::string where = "page " + std::to_string(a.page);
      if (const auto* h = std::get_if<AnnoGeom::Highlight>(&a.geom.value)) {
        EXPECT_EQ(a.color, Swatch::Blue) << where;
        EXPECT_NEAR(h->x, band.x, 1) << where;
        EXPECT_NEAR(h->y, band.y, 1) << where;
        EXPECT_NEAR(h->w, band.w, 1) << where;
        EXPECT_NEAR(h->h, band.h, 1) << where;
      } else if (const auto* note = std::get_if<AnnoGeom::Note>(&a.geom.value)) {
        EXPECT_EQ(a.color, Swatch::Green) << where;
        EXPECT_NEAR(note->x, pin.x, 1) << where;
        EXPECT_NEAR(note->y, pin.y, 1) << where;
      } else {
        const auto& ink = std::get<AnnoGeom::Ink>(a.geom.value);
        EXPECT_EQ(a.color, Swatch::Pink) << where;
        ASSERT_EQ(ink.points.size(), stroke.size()) << where;
        for (std::size_t k = 0; k < stroke.size(); ++k) {
          EXPECT_NEAR(ink.points[k].x, stroke[k].x, 1) << where << " point " << k;
          EXPECT_NEAR(ink.points[k].y, stroke[k].y, 1) << where << " point " << k;
        }
      }
    }
  }
}

TEST_F(EditableSaveTest, DuplicatedPagesGetOnlyTheirOwnAnnotations) {
  // Page 1 twice (the copies of one source page), then page 2.
  ASSERT_TRUE(resolve_plan(doc(), {PlanEntry{"source-1", 1, std::nullopt}, PlanEntry{"page-x", 1, std::nullopt},
                                   PlanEntry{"source-2", 2, std::nullopt}}));
  ReviewSnapshot review;
  review.annotations = {Annotation{"first", 1, Swatch::Yellow, "Ada", AnnoGeom::Note{100, 100}},
                        Annotation{"second", 2, Swatch::Blue, "Ada", AnnoGeom::Note{200, 200}}};
  auto saved = save(review, dir_ / "duplicated.pdf", SaveForm::Editable);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_TRUE(testing::qpdf_check_ok(*saved));
  const std::vector<Row> expected = {
      {1, "Text", "first", "Ada", "", ""},
      {1, "Popup", "first/popup", "", "", ""},
      {2, "Text", "second", "Ada", "", ""},
      {2, "Popup", "second/popup", "", "", ""},
  };
  EXPECT_EQ(qpdf_rows(*saved), expected);
}

}  // namespace
}  // namespace pdf::source
