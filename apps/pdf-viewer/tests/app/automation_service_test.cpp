// The viewer's automation endpoint over a real (private) bus: every way a
// script can get a request wrong is answered with its own error name and a
// text that says what is wrong, and changes nothing; right requests change
// exactly what the interface would.
#include <fmt/format.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/automation_interface.h"
#include "app/automation_service.h"
#include "app/pdf_app.h"
#include "file_test_support.h"
#include "velyn_ui/automation/client.h"
#include "velyn_ui/testing/private_bus.h"

namespace {

using namespace std::chrono_literals;
namespace automation = pdf_app::automation;
namespace ui_automation = velyn_ui::automation;
using Answer = std::expected<std::string, ui_automation::CallFailure>;

class AutomationService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus_.running());
    app_.open_sample();
    auto started = pdf_app::start_automation(app_, bus_.address());
    ASSERT_TRUE(started) << started.error().message;
    driver_.frame();
  }
  // Calls from another thread while this one runs the viewer's frames.
  Answer call(std::string method, std::vector<ui_automation::Value> args = {}) {
    auto answer = std::async(std::launch::async, [&] {
      auto client = ui_automation::Client::connect(bus_.address());
      return client->call(fmt::format("{}{}", automation::kBusNamePrefix, ::getpid()), automation::kObjectPath,
                          automation::kInterface, method, args, 10s);
    });
    while (answer.wait_for(1ms) != std::future_status::ready) {
      g_main_context_iteration(nullptr, FALSE);
      driver_.frame();
    }
    return answer.get();
  }
  nlohmann::json state() { return nlohmann::json::parse(call("State").value()); }
  std::string root() { return nlohmann::json::parse(call("ResourceTree").value())[0]["address"]; }

  velyn_ui::testing::PrivateBus bus_;
  file_test::TempHome home_;
  file_test::FakePicker picker_;
  pdf_app::PdfApp app_{nullptr};
  file_test::Driver driver_{app_};
};

TEST_F(AutomationService, BadRequestsAreAnsweredWithTheirCauseAndChangeNothing) {
  const std::string doc = root();
  const auto before = state();
  struct Case {
    std::string method;
    std::vector<ui_automation::Value> args;
    std::string error;  // after the prefix
    std::string text;   // a part of the message
  };
  const Case cases[] = {
      {"Resolve", {std::string("pdf.comment:no-such-comment")}, "NotFound",
       "no resource has the address \"pdf.comment:no-such-comment\""},
      {"Invoke", {std::string("pdf.page:sample:gone"), std::string("open"), ui_automation::TextMap{}}, "NotFound",
       "pdf.page:sample:gone"},
      {"Invoke", {doc, std::string("launch"), ui_automation::TextMap{}}, "UnknownAction", "has no action \"launch\""},
      {"Invoke", {doc, std::string("previous-page"), ui_automation::TextMap{}}, "Unavailable",
       "Already at the first page (first_page)"},
      {"Invoke", {doc, std::string("add-note"), ui_automation::TextMap{}}, "BadPayload", "text"},
      {"Operation", {std::string("{\"GoToPage\":{\"page\":\"two\"}}")}, "BadPayload", ""},
      {"Operation", {std::string("{\"Open\":{\"path\":\"/nonexistent/a.pdf\"}}")}, "Failed", "/nonexistent/a.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.error);
    const auto answer = call(c.method, c.args);
    ASSERT_FALSE(answer) << *answer;
    EXPECT_EQ(answer.error().error_name, fmt::format("{}.{}", automation::kErrorPrefix, c.error));
    EXPECT_NE(answer.error().message.find(c.text), std::string::npos) << answer.error().message;
  }
  auto after = state();
  after["frame"] = before["frame"];
  after["status"] = before["status"];  // a failed open says so in the status, nothing more
  EXPECT_EQ(after, before);
}

TEST_F(AutomationService, RequestsDoWhatTheInterfaceDoes) {
  const std::string doc = root();
  EXPECT_EQ(call("Invoke", {doc, std::string("next-page"), ui_automation::TextMap{}}).value(), R"({"outcome":"completed"})");
  EXPECT_EQ(state()["current_page"], 2);
  const auto comments = state()["review"]["comments"].get<int>();
  ASSERT_TRUE(call("Invoke", {doc, std::string("add-note"), ui_automation::TextMap{{"text", "from a script"}}}));
  EXPECT_EQ(state()["review"]["comments"], comments + 1);
  ASSERT_TRUE(std::ranges::any_of(app_.review.comments, [](const auto& c) { return c.body == "from a script"; }));

  // A search answers once its matches are in, with their pages.
  const auto found = nlohmann::json::parse(call("Search", {std::string("velyn"), false, false}).value());
  EXPECT_GT(found["count"].get<int>(), 0);
  EXPECT_EQ(found["matches"][0]["index"], 0);
  EXPECT_TRUE(app_.panels.search_open);
  EXPECT_EQ(app_.search.field.text(), "velyn");
}

// A script reads the accessibility tree and acts on its nodes by id, as a
// screen reader does: the answer says whether the viewer handled the action.
TEST_F(AutomationService, TheAccessibilityTreeIsReadAndItsNodesActedOn) {
  const auto tree = nlohmann::json::parse(call("AccessibilityTree").value());
  EXPECT_EQ(tree["role"], "window");
  EXPECT_EQ(tree["label"], "PDF Viewer");
  EXPECT_EQ(tree["children"][0]["children"][3]["id"], "pdf.next-page");

  const auto act = [&](std::string id, std::string kind, std::string value = {}) {
    return call("PerformSemanticAction", {std::move(id), std::move(kind), std::move(value)});
  };
  EXPECT_EQ(act("pdf.next-page", "click").value(), "true");
  EXPECT_EQ(state()["current_page"], 2);
  EXPECT_EQ(act("pdf.search.input", "set-value", "velyn").value(), "true");
  EXPECT_EQ(state()["search"]["query"], "velyn");
  const auto page = state()["current_page"];  // the first match's
  EXPECT_EQ(act("pdf.comment:no-such-comment.open", "click").value(), "false");
  EXPECT_EQ(act("pdf.next-page", "focus").value(), "false");

  const auto unknown = act("pdf.next-page", "press");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().error_name, fmt::format("{}.BadPayload", automation::kErrorPrefix));
  EXPECT_NE(unknown.error().message.find("\"press\""), std::string::npos) << unknown.error().message;
  EXPECT_EQ(state()["current_page"], page);
}

}  // namespace
