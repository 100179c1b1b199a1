// Resources: invoking their actions, action addresses and the JSON clients read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velyn_actions/action_address.h"
#include "velyn_actions/resource.h"
#include "velyn_actions/resource_json.h"

namespace velyn_actions {
namespace {

// A fixed action whose payload is a JSON string; the plain spec returns it untouched.
const EncodedAction kNext{"app.operation", R"("NextPage")"};

// Echoes the text into an action of `kind`; "bad" is refused.
InputDerivation echo(std::string kind) {
  // The payload is the text placed in a one-element JSON array without escaping, so the tests pass
  // only texts with no quotes or backslashes.
  return resource::derive_input([kind](std::string_view text) -> velyn::Result<EncodedAction> {
    if (text == "bad") return velyn::fail("bad text");
    return EncodedAction{kind, "[\"" + std::string(text) + "\"]"};
  });
}

// A table of specs and arguments, each compared with the exact InvocationResult, so both the value
// and the error kind, reason and message must match.
TEST(Invocation, EachKindOfActionFromItsArguments) {
  const ActionSpec plain("next", "Next", kNext);
  ActionSpec blocked("next", "Next", kNext);
  // The blocked spec also has a text input, which shows that unavailability is checked before any
  // argument.
  blocked.with_unavailability("last_page", "Already at the last page").with_text_input({"T", "h"}, echo("k"));
  ActionSpec text("note", "Note", {"k", "[]"});
  text.with_text_input({"Note", "your note…"}, echo("k"));
  ActionSpec path("open", "Open", {"k", "[]"});
  path.with_path_parameter({"path", "a path", "optional"}, echo("k"));

  // Builders for the expected results. bad leaves the reason empty because derived failures carry
  // none.
  const auto ok = [](std::string json) { return InvocationResult(EncodedAction{"k", std::move(json)}); };
  const auto bad = [](std::string message) {
    return InvocationResult(std::unexpected(InvocationError{InvocationErrorKind::BadInput, "", std::move(message)}));
  };
  struct Case {
    const char* name;
    // A reference, so each case points at one of the specs above, which outlive the table.
    const ActionSpec& offered;
    ActionArgs args;
    InvocationResult expected;
  };
  // "missing text" passes only an argument named "path", which a text input never reads. "path
  // missing is empty" passes nothing and still derives from the empty string.
  const std::vector<Case> cases = {
      {"plain ignores arguments", plain, ActionArgs().with_text("text", "x"), kNext},
      {"unavailable wins over input", blocked, ActionArgs().with_text("text", "x"),
       std::unexpected(InvocationError{InvocationErrorKind::Unavailable, "last_page", "Already at the last page"})},
      {"text derives", text, ActionArgs().with_text("text", "hi"), ok(R"(["hi"])")},
      {"empty text is a value", text, ActionArgs().with_text("text", ""), ok(R"([""])")},
      {"missing text", text, ActionArgs().with_text("path", "hi"), bad("action \"note\" needs the argument \"text\"")},
      {"refused text", text, ActionArgs().with_text("text", "bad"), bad("bad text")},
      {"path given", path, ActionArgs().with_text("path", "/a"), ok(R"(["/a"])")},
      {"path missing is empty", path, ActionArgs(), ok(R"([""])")},
      {"refused path", path, ActionArgs().with_text("path", "bad"), bad("bad text")},
  };
  // The case name is printed on failure to tell the rows apart.
  for (const auto& c : cases) EXPECT_EQ(invocation(c.offered, c.args), c.expected) << c.name;
}

// The wrapper checks the kind of the derived action, not the kind of any spec's own action.
TEST(Invocation, EnforcedKindRefusesADerivationOfAnotherKind) {
  const auto enforced = resource::enforce_operation_type("app.operation", echo("app.change"));
  const auto refused = enforced("x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, R"(the input made an action of kind "app.change" where "app.operation" is required)");
  EXPECT_EQ(resource::enforce_operation_type("app.operation", echo("app.operation"))("x"),
            (EncodedAction{"app.operation", R"(["x"])"}));
  // The inner refusal passes through unchanged.
  EXPECT_EQ(enforced("bad").error().message, "bad text");
}

// derive_input also accepts a callable returning std::expected<EncodedAction, ActionError>. The
// expected message puts the encoder's kind ahead of its text.
TEST(Invocation, DeriveInputTakesAnEncodersError) {
  const auto derive = resource::derive_input([](std::string_view) -> std::expected<EncodedAction, ActionError> {
    return std::unexpected(encode_error("app.change", "invalid UTF-8"));
  });
  EXPECT_EQ(derive("x").error().message, "encoding app.change: invalid UTF-8");
}

// With chained builders the last input builder wins and clears the other input, in either order.
TEST(ActionSpecTest, AnActionTakesOneInput) {
  ActionSpec offered("a", "A", kNext);
  offered.with_path_parameter({"path", "", ""}, echo("k")).with_text_input({"T", ""}, echo("k"));
  EXPECT_TRUE(offered.text_input());
  EXPECT_FALSE(offered.path_parameter());
  offered.with_path_parameter({"path", "", ""}, echo("k"));
  EXPECT_FALSE(offered.text_input());
  EXPECT_TRUE(offered.path_parameter());
}

// A default contract has both flags set. without and with return new values, so the const standard
// stays unchanged, and setting the cleared flag again gives back an equal contract.
TEST(Contract, DefaultAndOneFlagCleared) {
  const OperationContract standard;
  EXPECT_TRUE(standard.has(ContractFlag::LocalOnly));
  EXPECT_TRUE(standard.has(ContractFlag::Cumulative));
  const auto settled = standard.without(ContractFlag::Cumulative);
  EXPECT_TRUE(settled.has(ContractFlag::LocalOnly));
  EXPECT_FALSE(settled.has(ContractFlag::Cumulative));
  EXPECT_EQ(settled.with(ContractFlag::Cumulative), standard);
}

// Round trips include resource addresses holding '#', which decode handles by splitting at the
// last separator. They also include a NUL and a 0xFF byte, built with an explicit length so the
// NUL survives.
TEST(ActionAddressTest, EncodeAndDecode) {
  // Resource addresses carry opaque ids, '#' and odd bytes included.
  const std::vector<ActionAddress> round_trips = {
      {"pdf.page:doc:page-1", "open"}, {"pdf.reply:c#1:r#2", "open"}, {std::string("\0\xff", 2), "a"}};
  for (const auto& a : round_trips) EXPECT_EQ(ActionAddress::decode(a.encode()), a) << a.encode();
  EXPECT_EQ((ActionAddress{"pdf.document:d", "find"}).encode(), "pdf.document:d#find");
  // Each is refused: no separator, the separator first, or the separator last.
  for (const std::string_view bad : {"", "#", "no-separator", "#open", "pdf.document:d#"}) {
    EXPECT_EQ(ActionAddress::decode(bad), std::nullopt) << bad;
  }
}

// Compares the whole string, so member order, null for absent parts and the escaped payload are
// all fixed. The child label's 0xFF byte comes out as U+FFFD.
TEST(ResourceJson, EveryMemberIsWritten) {
  ActionSpec rich("add", "Add", {"k", R"({"A":{"x":1}})"});
  rich.with_text_input({"Note", "your note…"}, echo("k"))
      .destructive()
      .with_unavailability("why", "Because")
      .with_contract(OperationContract().without(ContractFlag::Cumulative));
  ActionSpec path("open", "Open", {"k", R"("Open")"});
  path.with_path_parameter({"path", "Where", "optional"}, echo("k"));
  Resource child{"c:1", "kind.child", "Child \xff", {}, {}};
  Resource root{"r", "kind.root", "Root", {}, {}};
  root.with_action(rich).with_action(path).with_child(child);

  EXPECT_EQ(to_json(root),
            R"({"address":"r","kind":"kind.root","label":"Root","actions":[)"
            R"({"id":"add","label":"Add","kind":"k","payload":"{\"A\":{\"x\":1}}","destructive":true,)"
            R"("unavailable":{"reason":"why","message":"Because"},"text_input":{"label":"Note","hint":"your note…"},)"
            R"("path_parameter":null,"contract":{"local_only":true,"cumulative":false}},)"
            R"({"id":"open","label":"Open","kind":"k","payload":"\"Open\"","destructive":false,"unavailable":null,)"
            R"("text_input":null,"path_parameter":{"name":"path","description":"Where","hint":"optional"},)"
            R"("contract":null}],)"
            R"("children":[{"address":"c:1","kind":"kind.child","label":"Child �","actions":[],"children":[]}]})");
  // An empty span writes an empty array.
  EXPECT_EQ(to_json(std::span<const Resource>()), "[]");
  EXPECT_EQ(to_json(std::span<const Resource>(&child, 1)),
            R"([{"address":"c:1","kind":"kind.child","label":"Child �","actions":[],"children":[]}])");
}

// Builders append in call order. find_action returns a pointer into actions, or null for an
// unknown id.
TEST(ResourceTest, BuildersAppendInOrderAndFindActions) {
  Resource r;
  // The braced ActionSpecs use the three-argument constructor.
  r.with_action({"a", "A", kNext}).with_action({"b", "B", kNext}).with_child(Resource{"x", "", "", {}, {}});
  ASSERT_EQ(r.actions.size(), 2u);
  EXPECT_EQ(r.actions[1].id(), "b");
  EXPECT_EQ(r.find_action("b"), &r.actions[1]);
  EXPECT_EQ(r.find_action("c"), nullptr);
  EXPECT_EQ(r.children.at(0).address, "x");
}

}  // namespace
}  // namespace velyn_actions
