// The endpoint and its client over a real bus (a private dbus-daemon): calls
// reach the application as requests on its own loop, answers and errors come
// back with their names, and what the application must never see is refused.
#include <glib.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "velyn_ui/automation/client.h"
#include "velyn_ui/automation/endpoint.h"
#include "velyn_ui/testing/private_bus.h"

namespace {

using namespace velyn_ui::automation;
using namespace std::chrono_literals;

constexpr const char* kXml = R"xml(
<node>
  <interface name="io.example.Test.Automation">
    <method name="Echo">
      <arg type="s" name="text" direction="in"/>
      <arg type="b" name="flag" direction="in"/>
      <arg type="a{ss}" name="args" direction="in"/>
      <arg type="s" name="answer" direction="out"/>
    </method>
    <method name="Ask">
      <arg type="s" name="question" direction="in"/>
      <arg type="b" name="answer" direction="out"/>
    </method>
    <signal name="Changed"/>
  </interface>
</node>)xml";

EndpointNames names(std::string suffix = "p1") {
  return {"io.example.Test." + suffix, "/io/example/Test", "io.example.Test.Automation", "io.example.Test.Error"};
}

class EndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus_.running()) << "dbus-daemon could not be started";
    auto started = Endpoint::start(names(), kXml, bus_.address());
    ASSERT_TRUE(started) << started.error().message;
    endpoint_ = std::move(*started);
  }
  // Calls from another thread (as another process would) while this thread
  // serves requests with `serve` until the answer is in.
  std::expected<std::string, CallFailure> call(std::vector<Value> args, const std::function<void(Request&)>& serve,
                                               std::string method = "Echo") {
    auto answer = std::async(std::launch::async, [&] {
      auto client = Client::connect(bus_.address());
      return client->call("io.example.Test.p1", "/io/example/Test", "io.example.Test.Automation", method, args, 5s);
    });
    while (answer.wait_for(0s) != std::future_status::ready) {
      g_main_context_iteration(nullptr, FALSE);
      for (auto& request : endpoint_->take_requests()) serve(request);
      std::this_thread::sleep_for(1ms);
    }
    return answer.get();
  }

  velyn_ui::testing::PrivateBus bus_;
  std::unique_ptr<Endpoint> endpoint_;
};

TEST_F(EndpointTest, ARequestCarriesItsArgumentsAndGetsItsAnswer) {
  const auto answer = call({std::string("héllo"), true, TextMap{{"path", "/tmp/a.pdf"}}}, [](Request& r) {
    ASSERT_EQ(r.method, "Echo");
    ASSERT_TRUE(r.arg<std::string>(0) && r.arg<bool>(1) && r.arg<TextMap>(2));
    EXPECT_EQ(r.arg<TextMap>(2)->at("path"), "/tmp/a.pdf");
    r.reply.ok(*r.arg<std::string>(0) + (*r.arg<bool>(1) ? " yes" : " no"));
  });
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, "héllo yes");
}

// A method declared to answer yes or no answers with a "b", which the client
// reads as the text "true" or "false".
TEST_F(EndpointTest, AYesOrNoAnswerArrivesAsTrueOrFalse) {
  for (const bool yes : {true, false}) {
    const auto answer = call({std::string(yes ? "yes" : "no")},
                             [](Request& r) { r.reply.ok(*r.arg<std::string>(0) == "yes"); }, "Ask");
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, yes ? "true" : "false");
  }
}

TEST_F(EndpointTest, ErrorsCarryTheirNameAndText) {
  struct Case {
    std::vector<Value> args;
    std::function<void(Request&)> serve;
    std::string name, message;
  };
  const std::string big(kMaxRequestBytes + 1, 'x');
  const Case cases[] = {
      {{std::string("a"), false, TextMap{}}, [](Request& r) { r.reply.fail("NotFound", "no resource pdf.page:x"); },
       "io.example.Test.Error.NotFound", "no resource pdf.page:x"},
      {{std::string("a"), false, TextMap{}}, [](Request&) {},  // dropped unanswered
       "io.example.Test.Error.Dropped", "the application ended the request without answering it"},
      {{big, false, TextMap{}}, [](Request&) { FAIL() << "a request over the limit reached the application"; },
       "io.example.Test.Error.TooLarge", "the request is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = call(c.args, c.serve);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().error_name, c.name);
    EXPECT_EQ(answer.error().message, c.message);
  }
  // Arguments of the wrong types are refused by the bus's signature check.
  const auto wrong = call({std::string("a")}, [](Request&) { FAIL() << "a malformed request reached the application"; });
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().error_name, "org.freedesktop.DBus.Error.InvalidArgs");
}

TEST_F(EndpointTest, NamesAreListedAndOwnedOnce) {
  auto client = Client::connect(bus_.address());
  ASSERT_TRUE(client);
  EXPECT_EQ(client->names_with_prefix("io.example.Test.").value(), std::vector<std::string>{"io.example.Test.p1"});
  const auto second = Endpoint::start(names(), kXml, bus_.address());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "the bus name io.example.Test.p1 is already taken");
  endpoint_.reset();
  EXPECT_TRUE(client->names_with_prefix("io.example.Test.").value().empty());
}

}  // namespace
