// The portal backend against a FileChooser service on a private session bus.
#include <gtest/gtest.h>

#include "answer_wait.h"
#include "fake_portal_service.h"
#include "velyn_ui/portal/pick_request.h"

namespace velyn_ui::portal {
namespace {

using testing::FakePortalService;
using testing::settle;

// One row: the scripted portal answer and the PickAnswer the receiver must produce from it.
struct BusCase {
  const char* name;
  bool save;
  FakePortalService::Answer answer;
  PickAnswer expected;
};

// Lets gtest print the case by its name instead of its bytes.
void PrintTo(const BusCase& c, std::ostream* os) { *os << c.name; }

class PortalOverBus : public ::testing::TestWithParam<BusCase> {};

TEST_P(PortalOverBus, RequestAndResponse) {
  const BusCase& c = GetParam();
  FakePortalService service(true);
  ASSERT_TRUE(service.running()) << "dbus-daemon could not be started";
  service.push_answer(c.answer);
  const auto filter = FileFilter("PDF documents").mimetype("application/pdf");
  const auto request = c.save ? PickRequest::save("Save annotated PDF", "Save", "report-annotated.pdf")
                                    .thread_name("pdf-portal-save")
                                    .filter(filter)
                                    .folder("/tmp")
                              : PickRequest::open("Open a PDF", "Open").thread_name("pdf-portal-open").filter(filter).all_files();
  // The backend talks to the private bus, never the desktop's session bus.
  auto receiver = request.send_with(portal_backend(service.address()));
  ASSERT_EQ(settle(receiver), PickReceiver::State::Ready);
  EXPECT_EQ(receiver.try_take(), c.expected);

  const auto calls = service.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, c.save ? "SaveFile" : "OpenFile");
  EXPECT_EQ(calls[0].title, c.save ? "Save annotated PDF" : "Open a PDF");
  const std::string& o = calls[0].options;
  // Options are matched in GVariant's printed text form, as recorded by the service.
  EXPECT_NE(o.find("'accept_label': <'" + std::string(c.save ? "Save" : "Open") + "'>"), std::string::npos) << o;
  // The MIME type carries tag 1.
  EXPECT_NE(o.find("('PDF documents', [(uint32 1, 'application/pdf')])"), std::string::npos) << o;
  if (c.save) {
    EXPECT_NE(o.find("'current_name': <'report-annotated.pdf'>"), std::string::npos) << o;
    // A bytestring prints as b'…'. The folder is kept because /tmp is a directory.
    EXPECT_NE(o.find("'current_folder': <b'/tmp'>"), std::string::npos) << o;
    EXPECT_EQ(o.find("All files"), std::string::npos) << o;
  } else {
    // A glob carries tag 0. Only the first element of the printed filters array gets the uint32
    // annotation, so this later entry shows a bare 0.
    EXPECT_NE(o.find("('All files', [(0, '*')])"), std::string::npos) << o;
    EXPECT_NE(o.find("'multiple': <false>"), std::string::npos) << o;
    // The open case sets no folder, so no current_folder may be sent.
    EXPECT_EQ(o.find("current_folder"), std::string::npos) << "no folder was asked for: " << o;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PortalOverBus,
    ::testing::Values(
        BusCase{"open_chosen", false, {0, "file:///tmp/chosen%20file.pdf"}, PickAnswer::chosen("/tmp/chosen file.pdf")},
        BusCase{"save_chosen", true, {0, "file:///tmp/report-annotated.pdf"},
                PickAnswer::chosen("/tmp/report-annotated.pdf")},
        BusCase{"cancelled", false, {1, ""}, PickAnswer::cancelled()},
        BusCase{"ended_otherwise", true, {2, ""}, PickAnswer::failed("the file chooser ended without a choice")},
        BusCase{"no_file", false, {0, ""}, PickAnswer::failed("the file chooser returned no file")},
        BusCase{"remote_uri", false, {0, "https://example.org/a.pdf"},
                PickAnswer::failed("the chosen file is not local: https://example.org/a.pdf")}),
    [](const ::testing::TestParamInfo<BusCase>& p) { return std::string(p.param.name); });

TEST(PortalBackend, ChoicesAreOfferedAndTheirAnswersRead) {
  FakePortalService service(true);
  ASSERT_TRUE(service.running()) << "dbus-daemon could not be started";
  // The first answer reports a choice, and the second reports none, so choice("form") must then be
  // empty.
  service.push_answer({0, "file:///tmp/a.pdf", {{"form", "editable"}}});
  service.push_answer({0, "file:///tmp/b.pdf"});  // a portal that does not report choices
  const auto request = PickRequest::save("Save annotated PDF", "Save", "a.pdf")
                           .choice({"form", "Save as", {{"flattened", "Flattened"}, {"editable", "Editable annotations"}},
                                    "flattened"});
  // Each send consumes the next scripted answer in order.
  for (const auto& expected : {std::optional<std::string>("editable"), std::optional<std::string>()}) {
    auto receiver = request.send_with(portal_backend(service.address()));
    ASSERT_EQ(settle(receiver), PickReceiver::State::Ready);
    const auto answer = receiver.try_take();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, PickAnswer::Kind::Chosen);
    EXPECT_EQ(answer->choice("form"), expected);
  }
  const std::string o = service.calls().at(0).options;
  EXPECT_NE(o.find("'choices': <[('form', 'Save as', [('flattened', 'Flattened'), ('editable', 'Editable annotations')], "
                   "'flattened')]>"),
            std::string::npos)
      << o;
}

TEST(PortalBackend, NoPortalServiceFailsWithTheBusText) {
  // A bus with no portal on it. Failed is expected only when window_chooser_available() reports
  // false, since otherwise the window chooser would take the request.
  FakePortalService bus(false);
  ASSERT_TRUE(bus.running());
  auto receiver = PickRequest::open("Open a PDF", "Open").send_with(portal_backend(bus.address()));
  ASSERT_EQ(settle(receiver), PickReceiver::State::Ready);
  const auto answer = receiver.try_take();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->kind, PickAnswer::Kind::Failed);
  EXPECT_NE(answer->error.find("org.freedesktop.portal.Desktop"), std::string::npos) << answer->error;
  EXPECT_EQ(answer->error.find("GDBus.Error"), std::string::npos) << "the remote error name is stripped";
}

TEST(PortalBackend, DroppingTheReceiverClosesTheDialog) {
  FakePortalService service(true);
  ASSERT_TRUE(service.running());
  // The service never sends a Response, so only a Close ends the dialog.
  service.push_answer({FakePortalService::kHoldOpen, ""});
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  {
    auto receiver = PickRequest::open("Open a PDF", "Open").send_with(portal_backend(service.address()));
    // Waits until OpenFile is recorded, so the dialog is up before the receiver goes away.
    while (service.calls().empty() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(receiver.state(), PickReceiver::State::Pending);
  }
  while (service.calls().size() < 2 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto calls = service.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].method, "Close");
  // Close arrives on the request path, which the service records in title.
  EXPECT_NE(calls[1].title.find("/org/freedesktop/portal/desktop/request/"), std::string::npos) << calls[1].title;
}

TEST(PortalBackend, UnreachableBusFails) {
  // No socket exists at this path, so connecting fails and the backend reports a failure.
  auto receiver = PickRequest::open("Open a PDF", "Open").send_with(portal_backend("unix:path=/nonexistent/bus"));
  ASSERT_EQ(settle(receiver), PickReceiver::State::Ready);
  EXPECT_EQ(receiver.try_take()->kind, PickAnswer::Kind::Failed);
}

}  // namespace
}  // namespace velyn_ui::portal
