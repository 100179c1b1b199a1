// Opening, rendering and reading text of generated PDFs through PDFium and the
// text-only path, directly and through the process-wide worker.
#include <gtest/gtest.h>

#include "blobstore/blob_store.h"
#include "pdf_fixtures.h"
#include "source/bounded_read.h"
#include "source/open_document.h"
#include "source/page_render.h"
#include "source/page_text.h"
#include "source/source_jobs.h"
#include "source/source_worker.h"
#include "source/text_match.h"

namespace pdf::source {
namespace {

using testing::FixturePage;
using testing::FixtureSpec;
using testing::TempDir;

// Stands in for the PDFium lookup and finds no library, so any open given it takes the text-only
// path, while the default lookup and &shared_pdfium take PDFium.
const Pdfium* no_pdfium() { return nullptr; }

class PdfiumTest : public ::testing::Test {
 protected:
  // Runs before every test, so no test writes to the real home or cache. The skip also covers
  // tests that pass no_pdfium: PDFium must load for any PdfiumTest to run.
  void SetUp() override {
    testing::isolate_home();
    if (shared_pdfium() == nullptr) GTEST_SKIP() << "PDFium not found: set VELYN_PDFIUM_LIB to libpdfium.so";
  }
  // A fresh directory for each test, removed when the fixture is destroyed, so file names like
  // report.pdf can be reused freely across tests.
  TempDir dir_;
};

TEST_F(PdfiumTest, OpensWithMetadataPageSizesAndTitleRules) {
  struct Case {
    std::optional<std::string> title;
    std::string expected;
  };
  // A title of only spaces falls back to the file stem, and so does a missing one. A title with
  // text keeps its surrounding spaces as written.
  const Case cases[] = {{"Quarterly Report", "Quarterly Report"}, {"   ", "report"}, {" spaced ", " spaced "},
                        {std::nullopt, "report"}};
  for (const Case& c : cases) {
    FixtureSpec spec;
    // The pages differ in size, so page_sizes must report each page. page_width and page_height
    // are expected to match the first page, and on this path the first page's blocks stay empty
    // although it shows "Hello".
    spec.pages = {FixturePage{612, 792, {"Hello"}}, FixturePage{300, 400, {}}};
    spec.title = c.title;
    spec.author = "Ada";
    spec.subject = "Numbers";
    // Every case rewrites the same report.pdf, which is why the expected fallback title is always
    // "report".
    write_pdf(dir_ / "report.pdf", spec);
    auto opened = open_document(dir_ / "report.pdf");
    ASSERT_TRUE(opened) << opened.error().message;
    const Document& doc = opened->opened.document;
    EXPECT_EQ(doc.title, c.expected);
    EXPECT_EQ(doc.author, "Ada");
    EXPECT_EQ(doc.subject, "Numbers");
    EXPECT_EQ(doc.pages.size(), 2u);
    EXPECT_TRUE(doc.pages[0].empty());
    EXPECT_EQ(doc.page_width, 612);
    EXPECT_EQ(doc.page_height, 792);
    EXPECT_EQ(opened->opened.file_name, "report.pdf");
    EXPECT_EQ(opened->opened.page_sizes, (std::vector<PageSize>{{612, 792}, {300, 400}}));
    EXPECT_NE(opened->worker, nullptr);
  }
}

TEST_F(PdfiumTest, TheContentHashIsTheFilesSha256OnEveryPath) {
  // Small files are hashed in place, large ones beside PDFium's parse, and the
  // text-only path keeps the bytes it was given: each must name the same content.
  testing::write_numbered_pdf(dir_ / "small.pdf", 2);
  testing::write_numbered_pdf(dir_ / "large.pdf", 1500);
  // Guards that the 1500-page fixture really is large, so this case cannot quietly become a second
  // small-file case.
  ASSERT_GT(std::filesystem::file_size(dir_ / "large.pdf"), 256u * 1024);
  struct Case {
    const char* file;
    PdfiumLookup lookup;
  };
  for (const Case& c : {Case{"small.pdf", &shared_pdfium}, Case{"large.pdf", &shared_pdfium},
                        Case{"large.pdf", &no_pdfium}}) {
    SCOPED_TRACE(c.file);
    auto opened = open_document(dir_ / c.file, c.lookup);
    ASSERT_TRUE(opened) << opened.error().message;
    // The reference hash is taken from a separate bounded read of the same file, not from anything
    // open_document returns.
    auto bytes = read_bounded(dir_ / c.file, kOpenSizeLimit);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(opened->opened.content_hash, blobstore::hash_of(*bytes));
  }
}

TEST_F(PdfiumTest, OutlineIsFlattenedDepthFirstAndCappedAt200) {
  FixtureSpec spec;
  spec.pages = {FixturePage{}, FixturePage{}, FixturePage{}};
  // 50 top entries with 4 children each: 250 bookmarks.
  for (int top = 0; top < 50; ++top) {
    // The index the chapter is about to take, so each of its four sections names it as parent.
    const int parent = static_cast<int>(spec.outline.size());
    spec.outline.push_back({"Chapter " + std::to_string(top), top == 0 ? 0 : 2, -1});
    for (int child = 0; child < 4; ++child) {
      spec.outline.push_back({"Section " + std::to_string(top) + "." + std::to_string(child), 3, parent});
    }
  }
  write_pdf(dir_ / "outline.pdf", spec);
  // The open answers without the outline; it is a reply of its own, asked for
  // once the first page is shown, and nothing for a document released meanwhile.
  auto jobs = make_pdf_jobs(dir_ / "blobs");
  const ClientId client = 1;
  auto opened = jobs->execute(client, OpenDocument{dir_ / "outline.pdf", 7, std::nullopt});
  ASSERT_TRUE(opened && std::holds_alternative<Opened>(*opened));
  EXPECT_TRUE(std::get<Opened>(*opened).opened.document.outline.empty());
  auto read = jobs->execute(client, ReadOutline{7});
  ASSERT_TRUE(read && std::holds_alternative<OutlineRead>(*read));
  EXPECT_EQ(std::get<OutlineRead>(*read).document, 7u);
  // Id 8 was never opened, so the request gives no reply at all rather than an empty outline.
  EXPECT_FALSE(jobs->execute(client, ReadOutline{8}));
  const auto& outline = std::get<OutlineRead>(*read).outline;
  // 250 entries are cut at 200. The entries run in groups of five, a chapter then its four
  // sections. That makes index 5 "Chapter 1", and the 200th entry is the last section of group 39.
  ASSERT_EQ(outline.size(), 200u);
  EXPECT_EQ(outline[0], (OutlineEntry{"Chapter 0", 1, 0}));  // no destination: page 1
  EXPECT_EQ(outline[1], (OutlineEntry{"Section 0.0", 3, 0}));
  EXPECT_EQ(outline[5], (OutlineEntry{"Chapter 1", 2, 0}));
  EXPECT_EQ(outline[199].title, "Section 39.3");
  // Sections are expected at level 0 too, even though their fixture entries have a parent.
  for (const auto& entry : outline) EXPECT_EQ(entry.level, 0);
}

TEST_F(PdfiumTest, PageLimitAndOversizedPages) {
  testing::write_numbered_pdf(dir_ / "2048.pdf", 2048);
  testing::write_numbered_pdf(dir_ / "2049.pdf", 2049);
  auto ok = open_document(dir_ / "2048.pdf");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->opened.page_sizes.size(), 2048u);
  auto refused = open_document(dir_ / "2049.pdf");
  ASSERT_FALSE(refused);
  // 2048 pages open and 2049 are refused, so the limit is inclusive.
  EXPECT_EQ(refused.error().message, "the PDF has more than the 2048-page open limit");

  FixtureSpec wide;
  // A page 200000 points wide still opens, but without a worker or raster document. The title
  // falls back to the stem "wide", as on the text-only path.
  wide.pages = {FixturePage{200000, 100, {"Wide"}}};
  write_pdf(dir_ / "wide.pdf", wide);
  auto text_only = open_document(dir_ / "wide.pdf");
  ASSERT_TRUE(text_only) << text_only.error().message;
  EXPECT_EQ(text_only->worker, nullptr);
  EXPECT_FALSE(text_only->opened.raster_document);
  EXPECT_EQ(text_only->opened.document.title, "wide");
}

// Protected PDFs made by qpdf: a user password, an owner password only (the
// user's is empty), and restrictions. PDFium's password refusal is decided
// before the text-only path, which refuses every encrypted file.
TEST_F(PdfiumTest, EncryptedDocumentsWithAndWithoutPasswords) {
  FixtureSpec spec;
  spec.pages = {FixturePage{612, 792, {"Secret"}}};
  write_pdf(dir_ / "plain.pdf", spec);
  struct Fixture {
    const char* name;
    const char* user;
    const char* restrictions;
  };
  // One failed encryption skips the whole test, since later cases use every file.
  for (const Fixture f : {Fixture{"locked.pdf", "user-secret", ""}, Fixture{"owner-only.pdf", "", ""},
                          Fixture{"no-changes.pdf", "user-secret", "--modify=none"},
                          Fixture{"notes-only.pdf", "user-secret", "--modify=annotate"}}) {
    // Every encrypted fixture gets the same owner password, "owner-secret". owner-only.pdf differs
    // only in having an empty user password.
    if (!testing::encrypt_pdf(dir_ / "plain.pdf", dir_ / f.name, f.user, "owner-secret", f.restrictions)) {
      GTEST_SKIP() << "qpdf could not encrypt the fixture";
    }
  }

  struct Case {
    const char* file;
    std::optional<std::string> password;
    // Failure, or what opening grants: flattened and editable saves.
    std::optional<OpenFailureKind> failure;
    // Cases that set only the first three fields are encrypted and allow both kinds of save. The
    // plain.pdf cases turn encryption off explicitly.
    bool encrypted = true;
    bool flattened_save = true;
    bool editable_save = true;
  };
  const Case cases[] = {
      {"plain.pdf", std::nullopt, std::nullopt, false},
      {"plain.pdf", "anything", std::nullopt, false},  // a password a PDF does not ask for is ignored
      {"locked.pdf", std::nullopt, OpenFailureKind::PasswordRequired},
      {"locked.pdf", "", OpenFailureKind::PasswordRequired},
      {"locked.pdf", "user-secre", OpenFailureKind::WrongPassword},
      {"locked.pdf", "user-secret", std::nullopt},
      {"locked.pdf", "owner-secret", std::nullopt},
      {"owner-only.pdf", std::nullopt, std::nullopt},
      {"no-changes.pdf", std::nullopt, OpenFailureKind::PasswordRequired},
      {"no-changes.pdf", "user-secret", std::nullopt, true, false, false},
      {"no-changes.pdf", "owner-secret", std::nullopt},  // the owner may do anything
      {"notes-only.pdf", "user-secret", std::nullopt, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " with " + c.password.value_or("no password"));
    // An absent password becomes a null pointer. An empty string stays a real password, which
    // still gives PasswordRequired for locked.pdf rather than WrongPassword.
    const std::optional<velyn::Secret> password =
        c.password ? std::optional<velyn::Secret>(velyn::Secret(*c.password)) : std::nullopt;
    auto opened = open_document(dir_ / c.file, &shared_pdfium, password ? &*password : nullptr);
    if (c.failure) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().kind, *c.failure);
      // Only a wrong password gets kWrongPasswordText; every other expected failure here is a
      // missing password.
      EXPECT_EQ(opened.error().message, *c.failure == OpenFailureKind::WrongPassword ? kWrongPasswordText
                                                                                      : kPasswordRequiredText);
      continue;
    }
    ASSERT_TRUE(opened) << opened.error().message;
    ASSERT_NE(opened->worker, nullptr);
    EXPECT_EQ(opened->opened.page_sizes.size(), 1u);
    const DocumentProtection& protection = opened->opened.protection;
    // The protection reported at open must match what the first source's rasterizer in the worker
    // holds, so save checks and rendering agree.
    EXPECT_EQ(protection, opened->worker->sources.front().rasterizer.protection());
    EXPECT_EQ(protection.encrypted, c.encrypted);
    EXPECT_EQ(save_permitted(SaveForm::Flattened, protection), c.flattened_save);
    EXPECT_EQ(save_permitted(SaveForm::Editable, protection), c.editable_save);
  }

  // Without PDFium every encrypted file is refused as before, a password or not.
  const std::string refusal = "encrypted PDFs require the native PDF backend";
  // Even the right user password does not help without PDFium; the refusal is kind Other, not a
  // password kind.
  const velyn::Secret right("user-secret");
  for (const char* file : {"locked.pdf", "owner-only.pdf"}) {
    const auto refused = open_document(dir_ / file, &no_pdfium, &right);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, refusal);
    EXPECT_EQ(refused.error().kind, OpenFailureKind::Other);
  }
}

TEST_F(PdfiumTest, TextOnlyPathAndItsFailures) {
  FixtureSpec spec;
  // The empty middle line leaves a gap between "Heading" and "One line."; the test only checks
  // that each page's first block is a Title.
  spec.pages = {FixturePage{612, 792, {"Heading", "", "One line."}}, FixturePage{612, 792, {"Second"}}};
  write_pdf(dir_ / "text.pdf", spec);
  auto opened = open_document(dir_ / "text.pdf", &no_pdfium);
  ASSERT_TRUE(opened) << opened.error().message;
  const Document& doc = opened->opened.document;
  EXPECT_EQ(doc.title, "text");
  ASSERT_EQ(doc.pages.size(), 2u);
  ASSERT_FALSE(doc.pages[0].empty());
  EXPECT_EQ(doc.pages[0][0].kind, BlockKind::Title);
  EXPECT_EQ(doc.pages[1][0], (Block{BlockKind::Title, "Second", 0}));
  // Empty options still match "second" against "Second", so the default search ignores case here.
  EXPECT_FALSE(search_blocks(doc, "second", {}).empty());

  testing::write_text_file(dir_ / "notes.pdf", "just some text, not a PDF");
  // PDFium is present here, yet the expected error for a non-PDF comes from text extraction.
  auto bad = open_document(dir_ / "notes.pdf");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("pdf text extraction failed: ")) << bad.error().message;
  // The page limit and its message are the same when PDFium is absent.
  testing::write_numbered_pdf(dir_ / "many.pdf", 2049);
  EXPECT_EQ(open_document(dir_ / "many.pdf", &no_pdfium).error().message,
            "the PDF has more than the 2048-page open limit");
}

TEST(TextSink, RefusesAWholeWriteBeyondItsLimit) {
  // The first write brings the total to 5. The second would bring it to 11, past 10, so it is
  // refused whole. No part of it is kept, and exceeded() stays set afterwards.
  BoundedTextSink sink(10, 4);
  ASSERT_TRUE(sink.write("12345"));
  auto refused = sink.write("123456");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "bounded PDF text output exceeded");
  EXPECT_TRUE(sink.exceeded());
  EXPECT_EQ(sink.text(), "12345");
}

TEST_F(PdfiumTest, RendersPagesAndCachesDuplicates) {
  FixtureSpec spec;
  spec.pages = {FixturePage{612, 792, {"Hello world"}}, FixturePage{612, 100000, {}}};
  write_pdf(dir_ / "render.pdf", spec);
  auto opened = open_document(dir_ / "render.pdf");
  ASSERT_TRUE(opened) << opened.error().message;
  WorkerDocument& doc = *opened->worker;
  // Asking for 1230 pixels gives 1224 x 1584, exactly twice the 612 x 792 page.
  auto image = render_page(doc, 0, 1230);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 1224u);
  EXPECT_EQ(image->height, 1584u);
  ASSERT_EQ(image->rgba->size(), 1224u * 1584u * 4u);
  // Bytes are RGBA, so byte 0 is the red of the top-left pixel and byte 3 its alpha.
  EXPECT_EQ((*image->rgba)[0], 255);  // white corner, opaque
  EXPECT_EQ((*image->rgba)[3], 255);
  // The 100000-point-tall page still renders, at a width of 453 for a request of 4096.
  auto tall = render_page(doc, 1, 4096);
  ASSERT_TRUE(tall);
  EXPECT_EQ(tall->width, 453u);
  // Only two plan positions exist, so index 2 fails.
  EXPECT_FALSE(render_page(doc, 2, 1224));  // outside the plan

  // A duplicated page renders once: the second position is a cache hit on the same buffer.
  ASSERT_TRUE(resolve_plan(doc, {PlanEntry{"source-1", 1, std::nullopt}, PlanEntry{"page-x", 1, std::nullopt}}));
  auto first = render_page(doc, 0, 1224);
  auto second = render_page(doc, 1, 1224);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->rgba.get(), second->rgba.get());
}

TEST_F(PdfiumTest, TextLayerHasCharactersAndBoxes) {
  FixtureSpec spec;
  spec.pages = {FixturePage{612, 792, {"Hello Straße"}}};
  write_pdf(dir_ / "text.pdf", spec);
  auto opened = open_document(dir_ / "text.pdf");
  ASSERT_TRUE(opened);
  SharedTextLayer layer = read_text_layer(*opened->worker, 0);
  ASSERT_NE(layer, nullptr);
  EXPECT_NE(layer->text.find("Hello Straße"), std::string::npos) << layer->text;
  ASSERT_FALSE(layer->boxes.empty());
  // The first box sits near x = 72 with y under 72, so it is placed near the top-left rather than
  // mirrored from the bottom.
  EXPECT_NEAR(layer->boxes[0].x, 72, 2);
  EXPECT_GT(layer->boxes[0].height, 0);
  EXPECT_LT(layer->boxes[0].y, 72);
  // A second read of the same page hands back the same shared layer object.
  EXPECT_EQ(read_text_layer(*opened->worker, 0).get(), layer.get());  // cached
  auto matches = match_chars(*layer, find_matches(layer->text, "strasse", {}, 500), 1);
  EXPECT_TRUE(matches.empty());  // ß folds to itself, not to "ss"
  matches = match_chars(*layer, find_matches(layer->text, "STRASSE", {}, 500), 1);
  EXPECT_TRUE(matches.empty());
  matches = match_chars(*layer, find_matches(layer->text, "straße", {}, 500), 1);
  ASSERT_EQ(matches.size(), 1u);
  // "straße" is six characters, so the one match covers six boxes.
  EXPECT_EQ(matches[0].count, 6u);
  // Page 5 does not exist, yet a layer is still returned, one with no boxes.
  EXPECT_TRUE(read_text_layer(*opened->worker, 5)->boxes.empty());
}

// Six pages of 20 lines with 5 "cat" each give 600 occurrences, 100 per page, and the cap of 500
// is expected to hold.
TEST_F(PdfiumTest, SixHundredOccurrencesGiveFiveHundredMatches) {
  FixtureSpec spec;
  for (int p = 0; p < 6; ++p) {
    FixturePage page;
    for (int line = 0; line < 20; ++line) page.lines.push_back("cat cat cat cat cat");
    spec.pages.push_back(page);
  }
  write_pdf(dir_ / "cats.pdf", spec);
  auto opened = open_document(dir_ / "cats.pdf");
  ASSERT_TRUE(opened);
  std::vector<PageMatch> all;
  // The budget runs out after the fifth page, so the loop never reads the sixth. The last match is
  // then on page 5, since match_chars gets 1-based pages.
  for (std::uint64_t p = 0; p < 6 && all.size() < kMaxMatches; ++p) {
    SharedTextLayer layer = read_text_layer(*opened->worker, p);
    // The limit shrinks by what earlier pages found, so no page can overshoot the total.
    auto ranges = find_matches(layer->text, "cat", {true, false}, kMaxMatches - all.size());
    auto found = match_chars(*layer, ranges, p + 1);
    all.insert(all.end(), found.begin(), found.end());
  }
  EXPECT_EQ(all.size(), 500u);
  EXPECT_EQ(all.back().page, 5u);
}

// Through the process-wide worker: open, activate, render, text, stale ids.
TEST_F(PdfiumTest, WorkerRoundTripAndStaleDocuments) {
  FixtureSpec spec;
  spec.pages = {FixturePage{612, 792, {"Worker text"}}, FixturePage{612, 792, {}}};
  write_pdf(dir_ / "worker.pdf", spec);
  auto client = *SourceClient::open();
  // Waits up to 4000 x 5 ms for exactly one reply. On timeout it records a failure and returns
  // OpenFailed, so the caller's variant check fails next.
  auto poll_one = [&] {
    for (int i = 0; i < 4000; ++i) {
      auto replies = client->poll();
      if (!replies.empty()) {
        EXPECT_EQ(replies.size(), 1u);
        return std::move(replies.front());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "no reply";
    return SourceReply{OpenFailed{}};
  };
  auto request = client->open_document(dir_ / "worker.pdf");
  ASSERT_TRUE(request);
  SourceReply reply = poll_one();
  ASSERT_TRUE(std::holds_alternative<Opened>(reply));
  const Opened& opened = std::get<Opened>(reply);
  EXPECT_EQ(opened.request_id, *request);
  // The request id of the open doubles as the raster document id used by every later call.
  ASSERT_EQ(opened.opened.raster_document, *request);
  const RasterDocumentId doc = *request;
  // The document is activated before any render or text request is sent.
  ASSERT_TRUE(client->activate(doc));

  ASSERT_TRUE(client->render(doc, 1, 250));
  reply = poll_one();
  ASSERT_TRUE(std::holds_alternative<PageRendered>(reply));
  // A render of page 1 asked at 250 comes back 240 wide, both in the reply and in its image.
  EXPECT_EQ(std::get<PageRendered>(reply).width, 240u);
  EXPECT_EQ(std::get<PageRendered>(reply).image->width, 240u);

  ASSERT_TRUE(client->read_text(doc, 0));
  reply = poll_one();
  ASSERT_TRUE(std::holds_alternative<PageTextRead>(reply));
  EXPECT_NE(std::get<PageTextRead>(reply).layer->text.find("Worker"), std::string::npos);

  ASSERT_TRUE(client->apply_plan(doc, {PlanEntry{"source-2", 2, std::nullopt}}));
  reply = poll_one();
  ASSERT_TRUE(std::holds_alternative<PagePlanApplied>(reply));
  EXPECT_EQ(std::get<PagePlanApplied>(reply).page_sizes, (std::vector<PageSize>{{612, 792}}));
  // The source has two pages, so a plan naming page 3 fails with the unavailable-bytes message.
  ASSERT_TRUE(client->apply_plan(doc, {PlanEntry{"source-3", 3, std::nullopt}}));
  reply = poll_one();
  EXPECT_EQ(std::get<PagePlanFailed>(reply).message, "the shared page plan needs source bytes unavailable on this device");

  ASSERT_TRUE(client->release(doc));
  // After release, requests are still accepted and sent, but each reply is a failure naming the
  // inactive document.
  ASSERT_TRUE(client->render(doc, 0, 500));
  reply = poll_one();
  EXPECT_EQ(std::get<PageRenderFailed>(reply).message, "the requested raster document is no longer active");
  ASSERT_TRUE(client->read_text(doc, 0));
  reply = poll_one();
  EXPECT_EQ(std::get<PageTextFailed>(reply).message, "the requested raster document is no longer active");
}

}  // namespace
}  // namespace pdf::source
