// Save and import end to end: a headless viewer with the real PDF worker
// opens a generated PDF, a highlight is dispatched, the save picker's answer
// (a fake portal) publishes a flattened copy that qpdf, pdftotext and
// pdftoppm accept, and an imported PNG becomes a page of the shared plan and
// of the next saved file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "actions/action_json.h"
#include "app/file_operations.h"
#include "app/password_prompt.h"
#include "source/document_permissions.h"
#include "velyn_ui/a11y/access_json.h"
#include "file_test_support.h"
#include "pdf_fixtures.h"
#include "save_fixtures.h"

namespace {

namespace source = pdf::source;
namespace fixtures = pdf::source::testing;
namespace portal = velyn_ui::portal;
using pdf_app::PdfApp;

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool settled(const PdfApp& app) {
  return app.document_loaded && !app.pending_open && !app.waiting_for_record && app.applied_plan && !app.pending_plan &&
         app.applied_plan->size() == app.plan.size();
}

TEST(FileFlow, SaveAHighlightThenImportAnImageAndSaveAgain) {
  file_test::TempHome home;
  file_test::FakePicker picker;
  const auto pdf = home.dir() / "shared.pdf";
  fixtures::FixtureSpec spec;
  for (int i = 1; i <= 3; ++i) spec.pages.push_back({612, 792, {"Page " + std::to_string(i), "original page text"}});
  fixtures::write_pdf(pdf, spec);
  const std::string original = read_all(pdf);

  PdfApp app;  // the process-wide worker with PDFium
  file_test::Driver driver(app);
  app.start_open(pdf.string());
  ASSERT_TRUE(driver.frames_until([&] { return settled(app) || app.open_error; }));
  ASSERT_TRUE(app.document_loaded) << app.open_error.value_or("");
  ASSERT_TRUE(app.doc->raster_document) << "the PDF was opened without PDFium";
  ASSERT_EQ(app.page_count(), 3u);

  // A yellow highlight over an empty band of page 1 (page points, origin top left).
  {
    auto ctx = driver.context();
    ASSERT_TRUE(app.dispatch_action(
        driver.document(), ctx,
        pdf_actions::PdfViewerAction::AddAnnotation{"6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b", 1,
                                                    pdf_actions::AnnoGeom::Highlight{100, 500, 300, 60}, "yellow",
                                                    "You"}));
  }
  ASSERT_EQ(app.review.annotations.size(), 1u);

  // Ctrl+S: the save picker suggests the name, the fake portal answers without the extension.
  picker->push_answer(portal::PickAnswer::chosen(home.dir() / "out"));
  driver.send(velyn_ui::KeyPress{velyn_ui::Key::Character, U's', velyn_ui::kModCtrl});
  ASSERT_TRUE(driver.frames_until([&] { return !app.files.save_picker && !app.files.pending_save; }));
  EXPECT_EQ(app.status, "Saved annotated PDF to out.pdf");
  ASSERT_EQ(picker->seen().size(), 1u);
  EXPECT_EQ(picker->seen()[0].request.suggested_name(), "shared-annotated.pdf");

  const auto out = home.dir() / "out.pdf";
  std::string report;
  EXPECT_TRUE(fixtures::qpdf_check_ok(out, &report)) << report;
  EXPECT_EQ(fixtures::qpdf_page_count(out), 3);
  const std::string text = fixtures::pdf_text(out);
  EXPECT_NE(text.find("original page text"), std::string::npos) << text;
  EXPECT_NE(text.find("Page 3"), std::string::npos) << text;
  const auto page1 = fixtures::render_page(out, 1);
  const auto marked = page1.at(250, 530);
  EXPECT_LT(marked.b + 40, marked.r) << marked.r << "," << marked.g << "," << marked.b;  // yellow over white
  const auto clear = page1.at(250, 700);
  EXPECT_TRUE(fixtures::near(clear, {255, 255, 255}, 8));
  EXPECT_EQ(read_all(pdf), original);  // the opened file is never written

  // Import a 1200 × 800 PNG after page 1: a 612 × 408 point page, shown at once.
  const auto png = home.dir() / "picture.png";
  fixtures::write_bytes(png, fixtures::make_png(1200, 800, {220, 30, 30}));
  picker->push_answer(portal::PickAnswer::chosen(png));
  pdf_app::request_import_picker(app);
  ASSERT_TRUE(driver.frames_until([&] { return !app.files.import_picker && !app.files.pending_import; }));
  ASSERT_EQ(app.status, "Imported pages are shared with collaborators; Save exports a flattened PDF");
  ASSERT_EQ(app.plan.size(), 4u);
  ASSERT_TRUE(app.plan[1].imported);
  EXPECT_EQ(app.plan[1].imported->kind, "image");
  EXPECT_EQ(app.plan[1].imported->width_milli, 612000u);
  EXPECT_EQ(app.plan[1].imported->height_milli, 408000u);
  EXPECT_EQ(app.current_page, 2u);
  ASSERT_TRUE(driver.frames_until([&] { return settled(app); }));

  // Save again through the operation host: the imported page is in the file, in plan order.
  const pdf_app::OperationId op{0x1234, 0x5678};
  const auto payload = pdf_actions::encode_operation(pdf_actions::PdfOperation::SaveAs{(home.dir() / "second").string()});
  ASSERT_EQ(pdf_app::start_operation(app, op, 0, "pdf_viewer.operation", payload->json).kind,
            pdf_app::StartResult::Kind::Pending);
  std::optional<pdf_app::CollectResult> collected;
  ASSERT_TRUE(driver.frames_until([&] { return (collected = pdf_app::poll_operation(app, op, false)).has_value(); }));
  EXPECT_EQ(collected->kind, pdf_app::CollectResult::Kind::Completed) << collected->message;
  EXPECT_EQ(app.status, "Saved annotated PDF to second.pdf");
  const auto second = home.dir() / "second.pdf";
  EXPECT_TRUE(fixtures::qpdf_check_ok(second, &report)) << report;
  ASSERT_EQ(fixtures::qpdf_page_count(second), 4);
  EXPECT_NE(fixtures::pdf_text(second, 1).find("Page 1"), std::string::npos);
  EXPECT_NE(fixtures::pdf_text(second, 3).find("Page 2"), std::string::npos);
  const auto picture = fixtures::render_page(second, 2);
  EXPECT_EQ(picture.width, 612);
  EXPECT_EQ(picture.height, 408);
  EXPECT_TRUE(fixtures::near(picture.at(306, 204), {220, 30, 30}, 12));
}

// ---- protected PDFs ---------------------------------------------------------------

constexpr const char* kUserPassword = "tide-table-42";
constexpr const char* kOwnerPassword = "harbour-master-9";

velyn_ui::KeyPress enter() { return velyn_ui::KeyPress{velyn_ui::Key::Enter, 0, velyn_ui::kModNone, false}; }

// The accessibility tree as automation and assistive technology get it.
std::string tree_json(const PdfApp& app) { return velyn_ui::a11y::to_json(*app.accessibility()); }

// The error screen asks for the password with a focused field: typing goes
// in, Enter tries it; a wrong one is refused and the field, emptied, keeps
// the keyboard; the right one opens the document. The saved copy has no
// password and the status says so. The typed texts are in no tree.
TEST(FileFlow, APasswordTypedOnTheErrorScreenOpensTheDocument) {
  file_test::TempHome home;
  file_test::FakePicker picker;
  const auto plain = home.dir() / "plain.pdf";
  const auto locked = home.dir() / "minutes.pdf";
  fixtures::FixtureSpec spec;
  spec.pages = {{612, 792, {"Board minutes"}}, {612, 792, {"Second page"}}};
  fixtures::write_pdf(plain, spec);
  if (!fixtures::encrypt_pdf(plain, locked, kUserPassword, kOwnerPassword, "")) GTEST_SKIP() << "qpdf failed";

  PdfApp app;
  file_test::Driver driver(app);
  app.start_open(locked.string());
  ASSERT_TRUE(driver.frames_until([&] { return !app.pending_open; }));
  ASSERT_FALSE(app.document_loaded);
  ASSERT_TRUE(app.password_prompt);
  EXPECT_FALSE(app.password_prompt->refused);
  EXPECT_TRUE(app.text_input_focused()) << "typing goes into the field at once";
  EXPECT_EQ(app.open_error, "Could not open " + locked.string() + ": this PDF needs a password");

  const auto type_and_enter = [&](const std::string& password) {
    driver.send(velyn_ui::TextCommit{password});
    EXPECT_EQ(app.password_prompt->field.text(), password);
    const auto tree = app.accessibility();
    const auto* node = velyn_ui::a11y::find_node(*tree, "pdf.password");
    EXPECT_TRUE(node && node->role == velyn_ui::a11y::Role::PasswordInput && node->focused);
    EXPECT_EQ(node ? node->value : std::optional<std::string>(), velyn_ui::a11y::concealed(password));
    EXPECT_EQ(tree_json(app).find(password), std::string::npos);
    EXPECT_EQ(driver.send(enter()), velyn_ui::Handled::Yes);
    EXPECT_TRUE(app.pending_open);
    EXPECT_EQ(app.password_prompt->field.text(), "") << "the field gave its text to the request";
    return driver.frames_until([&] { return !app.pending_open; });
  };

  ASSERT_TRUE(type_and_enter("tide-table-24"));
  ASSERT_FALSE(app.document_loaded);
  ASSERT_TRUE(app.password_prompt);
  EXPECT_TRUE(app.password_prompt->refused);
  EXPECT_TRUE(app.text_input_focused());
  const std::string refused = tree_json(app);
  EXPECT_NE(refused.find(pdf_app::kWrongPasswordText), std::string::npos) << refused;

  ASSERT_TRUE(type_and_enter(kUserPassword));
  ASSERT_TRUE(driver.frames_until([&] { return settled(app); }));
  EXPECT_FALSE(app.password_prompt);
  EXPECT_FALSE(app.open_error);
  EXPECT_EQ(app.page_count(), 2u);
  EXPECT_TRUE(app.doc->protection.encrypted);
  EXPECT_EQ(tree_json(app).find("tide-table"), std::string::npos);

  picker->push_answer(portal::PickAnswer::chosen(home.dir() / "copy.pdf"));
  driver.send(velyn_ui::KeyPress{velyn_ui::Key::Character, U's', velyn_ui::kModCtrl});
  ASSERT_TRUE(driver.frames_until([&] { return !app.files.save_picker && !app.files.pending_save; }));
  EXPECT_EQ(app.status, "Saved annotated PDF to copy.pdf without password protection");
  const auto shown = fixtures::run_command("qpdf --show-encryption '" + (home.dir() / "copy.pdf").string() + "'");
  EXPECT_NE(shown.output.find("File is not encrypted"), std::string::npos) << shown.output;
  EXPECT_NE(fixtures::pdf_text(home.dir() / "copy.pdf").find("Board minutes"), std::string::npos);
}

// Over a shown document the prompt is a card: the document stays, Escape
// gives up. A script opens a PDF that forbids changes with the password in
// its Open operation; neither the save picker nor a scripted save runs, and
// the status says why.
TEST(FileFlow, PasswordsOverAShownDocumentAndSavesTheirPermissionsForbid) {
  file_test::TempHome home;
  file_test::FakePicker picker;
  const auto plain = home.dir() / "plain.pdf";
  const auto locked = home.dir() / "locked.pdf";
  const auto fixed = home.dir() / "fixed.pdf";
  fixtures::write_numbered_pdf(plain, 2);
  if (!fixtures::encrypt_pdf(plain, locked, kUserPassword, kOwnerPassword, "") ||
      !fixtures::encrypt_pdf(plain, fixed, kUserPassword, kOwnerPassword, "--modify=none")) {
    GTEST_SKIP() << "qpdf failed";
  }
  PdfApp app;
  file_test::Driver driver(app);
  app.start_open(plain.string());
  ASSERT_TRUE(driver.frames_until([&] { return settled(app); }));

  app.start_open(locked.string());
  ASSERT_TRUE(driver.frames_until([&] { return !app.pending_open; }));
  ASSERT_TRUE(app.password_prompt);
  EXPECT_TRUE(app.document_loaded);
  EXPECT_EQ(app.doc->path, plain.string()) << "a failed open leaves the shown document";
  EXPECT_FALSE(app.status) << "the card says it, not a toast";
  EXPECT_TRUE(app.text_input_focused());
  EXPECT_EQ(driver.send(velyn_ui::KeyPress{velyn_ui::Key::Escape, 0, velyn_ui::kModNone, false}),
            velyn_ui::Handled::Yes);
  EXPECT_FALSE(app.password_prompt);
  EXPECT_EQ(app.doc->path, plain.string());

  const auto run = [&](const std::string& json) {
    static std::uint64_t next = 1;
    const pdf_app::OperationId op{0x5eed, next++};
    const auto started = pdf_app::start_operation(app, op, 0, "pdf_viewer.operation", json);
    if (started.kind != pdf_app::StartResult::Kind::Pending) return started.kind == pdf_app::StartResult::Kind::Completed;
    std::optional<pdf_app::CollectResult> collected;
    EXPECT_TRUE(driver.frames_until([&] { return (collected = pdf_app::poll_operation(app, op, false)).has_value(); }));
    return collected && collected->kind == pdf_app::CollectResult::Kind::Completed;
  };
  // Decoded, the password is there; encoded again, it is not.
  const std::string open = R"({"Open":{"path":")" + fixed.string() + R"(","password":")" + kUserPassword + R"("}})";
  const auto decoded = pdf_actions::decode_operation(open);
  ASSERT_TRUE(decoded);
  const auto& op = std::get<pdf_actions::PdfOperation::Open>(decoded->value);
  ASSERT_TRUE(op.password);
  EXPECT_EQ(op.password->view(), kUserPassword);
  EXPECT_EQ(pdf_actions::encode_operation(*decoded)->json.find(kUserPassword), std::string::npos);

  ASSERT_TRUE(run(open));
  ASSERT_TRUE(driver.frames_until([&] { return settled(app); }));
  EXPECT_EQ(app.doc->path, fixed.string());
  EXPECT_FALSE(pdf::source::save_permitted(pdf::source::SaveForm::Flattened, app.doc->protection));

  const std::size_t pickers = picker->seen().size();
  driver.send(velyn_ui::KeyPress{velyn_ui::Key::Character, U's', velyn_ui::kModCtrl});
  EXPECT_EQ(picker->seen().size(), pickers) << "no save picker for a copy that may not be written";
  EXPECT_EQ(app.status, std::string(pdf::source::kSaveNotPermittedText));
  app.status.reset();
  const auto out = home.dir() / "fixed-copy.pdf";
  EXPECT_FALSE(run(R"({"SaveAs":{"path":")" + out.string() + R"("}})"));
  EXPECT_EQ(app.status, std::string(pdf::source::kSaveNotPermittedText));
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
