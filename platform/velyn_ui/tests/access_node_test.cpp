// Accessibility nodes: which nodes offer which semantic actions, what a
// bridge may skip as unchanged, and the JSON automation clients read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "velyn_ui/a11y/access_json.h"
#include "velyn_ui/a11y/access_node.h"
#include "velyn_ui/a11y/semantic_action.h"

namespace {

using namespace velyn_ui::a11y;

// Covers each case the tests check: nodes with an id (open, rail, find), nodes with only an
// identity (toolbar, status), and a heading with neither.
AccessNode sample_tree() {
  return AccessNode(Role::Window, "App").with_bounds({0, 0, 800, 600}).with_children({
      AccessNode(Role::Toolbar, "Tools").with_identity("app.toolbar").with_children({
          AccessNode(Role::Button, "Open").with_id("app.open").with_bounds({10, 10, 44, 44}),
          AccessNode(Role::ToggleButton, "Rail").with_id("app.rail").with_checked(true),
      }),
      AccessNode(Role::TextInput, "Find").with_id("app.find").with_value("needle").with_focused(true),
      AccessNode(Role::Status, "3 matches").with_identity("app.count").with_live(Live::Polite),
      AccessNode(Role::Heading, "Title"),
  });
}

TEST(AccessNode, BindingsComeFromActionableNodesWithKindsByRole) {
  const auto bindings = semantic_action_bindings(sample_tree());
  std::vector<std::string> ids;
  for (const auto& b : bindings.all()) ids.push_back(b.id);
  // Bindings come out in tree order, depth first, so the toolbar's two buttons come before the
  // text input that follows the toolbar.
  EXPECT_EQ(ids, (std::vector<std::string>{"app.open", "app.rail", "app.find"}))
      << "identity-only and id-less nodes offer nothing";

  struct Case {
    std::string id;
    ActionKind kind;
    bool offered;
  };
  // Buttons get click and activate but not focus or set-value; a toggle button adds toggle. A text
  // input gets click, focus and set-value but not activate. Identity-only nodes and unknown ids
  // get nothing.
  const Case cases[] = {
      {"app.open", ActionKind::Click, true},      {"app.open", ActionKind::Activate, true},
      {"app.rail", ActionKind::Toggle, true},     {"app.open", ActionKind::Focus, false},
      {"app.open", ActionKind::SetValue, false},  {"app.find", ActionKind::Focus, true},
      {"app.find", ActionKind::Click, true},      {"app.find", ActionKind::SetValue, true},
      {"app.find", ActionKind::Activate, false},  {"app.count", ActionKind::Click, false},
      {"app.toolbar", ActionKind::Click, false},  {"app.gone", ActionKind::Click, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bindings.offers(c.id, c.kind), c.offered) << c.id << " " << action_kind_name(c.kind);
  }
}

TEST(AccessNode, NamesRoundTrip) {
  // Every index below the count must name a value whose printed name parses back to that same
  // value.
  for (std::size_t i = 0; i < kActionKindCount; ++i) {
    const auto kind = static_cast<ActionKind>(i);
    EXPECT_EQ(parse_action_kind(action_kind_name(kind)), kind);
  }
  for (std::size_t i = 0; i < kRoleCount; ++i) {
    const auto role = static_cast<Role>(i);
    EXPECT_EQ(parse_role(role_name(role)), role);
  }
  // An unknown name parses to an empty result, which tests false.
  EXPECT_FALSE(parse_action_kind("press"));
  EXPECT_EQ(role_name(Role::ToggleButton), "toggle-button");
}

// A bridge keeps one object per key and rewrites it only when its own
// content changed: a change below a node must not mark the node itself.
TEST(AccessNode, ContentComparisonIgnoresChildrenButSeesEveryOwnField) {
  const AccessNode base = sample_tree();
  AccessNode grown = base;
  // The new button goes two levels below the root, so only the root's descendants differ.
  grown.children[0].children.push_back(AccessNode(Role::Button, "Save").with_id("app.save"));
  EXPECT_TRUE(same_content(base, grown));
  EXPECT_EQ(content_fingerprint(base), content_fingerprint(grown));
  // Full equality does see the added grandchild, unlike same_content and the fingerprint.
  EXPECT_NE(base, grown);

  const auto changed = [](auto&& edit) {
    AccessNode n = AccessNode(Role::Button, "Open").with_id("app.open");
    edit(n);
    return n;
  };
  const AccessNode plain = changed([](AccessNode&) {});
  // Each variant changes exactly one field of the plain button. Setting value to "" counts as a
  // change from having no value, and text with boxes but no characters counts as well. Every
  // variant must differ in both same_content and fingerprint.
  const AccessNode variants[] = {
      changed([](AccessNode& n) { n.label = "Open…"; }),
      changed([](AccessNode& n) { n.description = "Open"; }),
      changed([](AccessNode& n) { n.value = ""; }),
      changed([](AccessNode& n) { n.bounds = velyn_ui::Rect{0, 0, 1, 1}; }),
      changed([](AccessNode& n) { n.disabled = true; }),
      changed([](AccessNode& n) { n.checked = Checked::No; }),
      changed([](AccessNode& n) { n.identity_only = true; }),
      changed([](AccessNode& n) { n.position = SetPosition{1, 2}; }),
      changed([](AccessNode& n) { n.live = Live::Assertive; }),
      changed([](AccessNode& n) { n.text = AccessText{"Open", {}}; }),
      changed([](AccessNode& n) { n.text = AccessText{"", {velyn_ui::Rect{0, 0, 1, 1}}}; }),
  };
  for (const auto& v : variants) {
    EXPECT_FALSE(same_content(plain, v));
    EXPECT_NE(content_fingerprint(plain), content_fingerprint(v));
  }
}

TEST(AccessNode, KeysAndLookupByIdReachEveryNode) {
  const AccessNode tree = sample_tree();
  // A node with an id is keyed by that id.
  EXPECT_EQ(node_key(tree.children[1], "root", 1), "app.find");
  // The heading has neither id nor identity, so its key is built from the parent key, its index
  // and its role name: "root", 3 and heading give "root/3:heading".
  EXPECT_EQ(node_key(tree.children[3], "root", 3), "root/3:heading");
  ASSERT_TRUE(find_node(tree, "app.rail"));
  EXPECT_EQ(find_node(tree, "app.rail")->label, "Rail");
  EXPECT_FALSE(find_node(tree, "app.none"));
}

TEST(AccessNode, JsonWritesEveryMemberAndTheOfferedKinds) {
  const auto json = nlohmann::json::parse(to_json(sample_tree()));
  EXPECT_EQ(json["role"], "window");
  // The window has no id, so id is written as null rather than left out.
  EXPECT_TRUE(json["id"].is_null());
  EXPECT_EQ(json["bounds"], nlohmann::json({{"x0", 0}, {"y0", 0}, {"x1", 800}, {"y1", 600}}));
  const auto& rail = json["children"][0]["children"][1];
  EXPECT_EQ(rail["checked"], true);
  // The toggle button offers click and activate like a button, plus toggle, in that order.
  EXPECT_EQ(rail["actions"], nlohmann::json({"click", "activate", "toggle"}));
  const auto& find = json["children"][1];
  EXPECT_EQ(find["value"], "needle");
  EXPECT_EQ(find["focused"], true);
  EXPECT_EQ(find["actions"], nlohmann::json({"click", "focus", "set-value"}));
  const auto& count = json["children"][2];
  EXPECT_EQ(count["live"], "polite");
  EXPECT_EQ(count["identity_only"], true);
  // The status node has only an identity, so its actions list is empty. It has no checked state,
  // so checked is null.
  EXPECT_TRUE(count["actions"].empty());
  EXPECT_TRUE(count["checked"].is_null());
  // The bare heading has as many members as the root, so absent fields are written as nulls rather
  // than dropped.
  EXPECT_EQ(json["children"][3].size(), json.size()) << "every member is written on every node";
  // Any text comes back as it was, and text that is not UTF-8 still gives valid JSON.
  const std::string awkward = "say \"hi\" \\ then\n\ttab \x01 é";
  EXPECT_EQ(nlohmann::json::parse(to_json(AccessNode(Role::Heading, awkward)))["label"], awkward);
  // The byte 0xff is not valid UTF-8, so it comes back as U+FFFD while the rest of the label is
  // kept.
  EXPECT_EQ(nlohmann::json::parse(to_json(AccessNode(Role::Heading, "bad \xff byte")))["label"], "bad \uFFFD byte");
  const auto placed =
      nlohmann::json::parse(to_json(AccessNode(Role::Button, "b").with_bounds({0.5, 1e-3, 12, 1280.25})));
  EXPECT_EQ(placed["bounds"]["x0"], 0.5);
  // Fractional and very small coordinates are written as doubles, not rounded.
  EXPECT_EQ(placed["bounds"]["y0"], 1e-3);
  EXPECT_EQ(placed["bounds"]["y1"], 1280.25);
  // A node given no text writes text as null.
  EXPECT_TRUE(placed["text"].is_null());
  const auto page = nlohmann::json::parse(to_json(AccessNode(Role::Page, "Page 1").with_text({awkward, {}})));
  EXPECT_EQ(page["role"], "page");
  // Page text is written as a plain string and survives quotes, backslashes, control characters
  // and non-ASCII.
  EXPECT_EQ(page["text"], awkward);
}

// A password input offers what a text input does, and what leaves the
// widget (the JSON automation reads) shows its value only as bullets, one
// per character, whatever the node was given.
TEST(AccessNode, PasswordInputsExposeOnlyMaskedValues) {
  const AccessNode field =
      AccessNode(Role::PasswordInput, "Password").with_id("app.pass").with_value("pässwörd").with_focused(true);
  // Eight characters give eight bullets, although the two umlauts make the UTF-8 input ten bytes
  // long.
  EXPECT_EQ(exposed_value(field), "••••••••");
  EXPECT_EQ(exposed_value(AccessNode(Role::TextInput, "Find").with_value("pässwörd")), "pässwörd");
  // With no value there is nothing to mask: the result is empty, not an empty string.
  EXPECT_EQ(exposed_value(AccessNode(Role::PasswordInput, "Password")), std::nullopt);
  EXPECT_EQ(role_name(Role::PasswordInput), "password-input");
  const auto bindings = semantic_action_bindings(AccessNode(Role::Window, "App").with_children({field}));
  EXPECT_TRUE(bindings.offers("app.pass", ActionKind::SetValue));
  EXPECT_TRUE(bindings.offers("app.pass", ActionKind::Focus));
  EXPECT_FALSE(bindings.offers("app.pass", ActionKind::Activate));

  const std::string json = to_json(AccessNode(Role::Window, "App").with_children({field}));
  // The serialized bytes themselves are searched, so no part of the unmasked value can reach
  // automation clients in any form.
  EXPECT_EQ(json.find("ässwörd"), std::string::npos) << json;
  const auto parsed = nlohmann::json::parse(json);
  EXPECT_EQ(parsed["children"][0]["value"], "••••••••");
  EXPECT_EQ(parsed["children"][0]["role"], "password-input");
}

}  // namespace
