// The ATK objects a screen reader is handed for a tree, and what they
// announce when the tree changes between frames. The bridge runs without a
// window here (a root object of its own), so no display is needed; what
// reaches AT-SPI from a real window is the screen-reader journey's business.
#include <atk/atk.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backend/atk_bridge.h"

namespace {

using velyn_ui::a11y::AccessNode;
using velyn_ui::a11y::AccessText;
using velyn_ui::a11y::ActionKind;
using velyn_ui::a11y::Live;
using velyn_ui::a11y::Role;
using velyn_ui::a11y::SemanticAction;
using velyn_ui::backend::AtkBridge;

// The knobs the tree is built from. A test edits them and then calls sync, and the bridge's tree
// callback rebuilds the tree from the current values.
struct Shown {
  int page = 1;
  std::string query;
  bool page_text = false;
  bool canvas = true;
  bool page_under_toolbar = false;  // the page node moves, with its id
  bool find_as_status = false;      // the search field turns into a status: another kind of object
  std::optional<std::string> password;  // a password field holding this text, after the canvas
};

AccessNode tree(const Shown& s) {
  // The page is keyed by identity only. Its bounds, 100..300 by 100..500, are what its character
  // boxes scale against.
  AccessNode page = AccessNode(Role::Page, "Page 1").with_identity("app.view:1").with_bounds({100, 100, 300, 500});
  // The boxes are fractions of the page's bounds: box 1 (.5, 0)–(1, .1) maps to x 200..300 and y
  // 100..140.
  if (s.page_text) page = std::move(page).with_text(AccessText{"Hi é", {{0, 0, .5, .1}, {.5, 0, 1, .1}}});
  std::vector<AccessNode> tools;
  // On page 1 Previous is disabled; Rail is checked only on page 2.
  tools.push_back(AccessNode(Role::Button, "Previous page").with_id("app.prev").with_disabled(s.page == 1));
  tools.push_back(AccessNode(Role::ToggleButton, "Rail").with_id("app.rail").with_checked(s.page == 2));
  // Pushed as a copy, so page can still be moved into the canvas below.
  if (s.page_under_toolbar) tools.push_back(page);
  std::vector<AccessNode> nodes{
      AccessNode(Role::Toolbar, "Tools").with_identity("app.toolbar").with_children(std::move(tools)),
      s.find_as_status
          ? AccessNode(Role::Status, "Search").with_identity("app.find")
          : AccessNode(Role::TextInput, "Search").with_id("app.find").with_value(s.query).with_bounds({10, 10, 110, 30}),
      AccessNode(Role::Status, s.query.empty() ? "0 matches" : "3 matches")
          .with_identity("app.count")
          .with_live(Live::Polite),
  };
  if (s.canvas) nodes.push_back(AccessNode(Role::Canvas, "Canvas").with_children({std::move(page)}));
  if (s.password) {
    nodes.push_back(
        AccessNode(Role::PasswordInput, "Password").with_id("app.pass").with_value(*s.password).with_focused(true));
  }
  return AccessNode(Role::Window, "Viewer").with_bounds({0, 0, 800, 600}).with_children(std::move(nodes));
}

// Signals the objects send, counted by name and detail:
// "children-changed::add", "state-change::enabled",
// "property-change::accessible-name", "text-insert"…
class Recorder {
 public:
  // Emission hooks are per signal, not per object, so every ATK object's emissions are counted
  // from construction until destruction. A Recorder made just before a sync sees only what that
  // sync sends.
  Recorder() {
    watch("children-changed", ATK_TYPE_OBJECT);
    watch("state-change", ATK_TYPE_OBJECT);
    watch("announcement", ATK_TYPE_OBJECT);
    watch("property-change", ATK_TYPE_OBJECT);
    watch("text-insert", ATK_TYPE_TEXT);
    watch("text-remove", ATK_TYPE_TEXT);
  }
  ~Recorder() {
    for (const auto& [id, hook] : hooks_) g_signal_remove_emission_hook(id, hook);
  }
  std::map<std::string, int> seen;

 private:
  void watch(const char* signal, GType type) {
    const guint id = g_signal_lookup(signal, type);
    // The signal id is stored with the hook id, because removing the hook needs both.
    hooks_.emplace_back(id, g_signal_add_emission_hook(id, 0, hook, this, nullptr));
  }
  static gboolean hook(GSignalInvocationHint* hint, guint, const GValue*, gpointer data) {
    std::string name = g_signal_name(hint->signal_id);
    // The detail quark is appended, giving names such as "state-change::enabled".
    if (hint->detail) name += std::string("::") + g_quark_to_string(hint->detail);
    static_cast<Recorder*>(data)->seen[name]++;
    // Returning TRUE keeps the hook installed for later emissions.
    return TRUE;
  }
  std::vector<std::pair<guint, gulong>> hooks_;
};

class Bridge : public ::testing::Test {
 protected:
  Shown shown;
  std::vector<SemanticAction> performed;
  // The bridge gets no window and two callbacks: one builds the tree from the current Shown, the
  // other records each action the bridge performs.
  AtkBridge bridge{nullptr, {[this] { return std::optional<AccessNode>(tree(shown)); },
                             [this](const SemanticAction& a) { performed.push_back(a); }}};

  // The object at a path of child indices from the root; the bridge owns it.
  AtkObject* at(std::initializer_list<int> path) {
    AtkObject* o = bridge.root();
    for (const int i : path) {
      // ref_accessible_child returns a new reference. It is dropped at once because the bridge
      // keeps its own, so the returned pointer is borrowed.
      AtkObject* next = atk_object_ref_accessible_child(o, i);
      if (!next) return nullptr;
      g_object_unref(next);
      o = next;
    }
    return o;
  }
  static bool has(AtkObject* o, AtkStateType s) {
    AtkStateSet* set = atk_object_ref_state_set(o);
    const bool on = atk_state_set_contains_state(set, s);
    g_object_unref(set);
    return on;
  }
  static std::string text(AtkObject* o) {
    gchar* t = atk_text_get_text(ATK_TEXT(o), 0, -1);
    std::string out = t ? t : "";
    g_free(t);
    return out;
  }
  // Dispatches pending sources on the default context without blocking until none is left, which
  // is when the bridge's queued actions run.
  static void run_queued() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
};

TEST_F(Bridge, NothingIsBuiltUntilAnAssistiveTechnologyAsks) {
  EXPECT_FALSE(bridge.active());
  // A sync before any activation builds nothing.
  bridge.sync();
  EXPECT_EQ(bridge.object_count(), 0u);
  EXPECT_EQ(atk_object_get_n_accessible_children(bridge.root()), 4) << "the first question builds the objects";
  EXPECT_TRUE(bridge.active());
  // Seven objects, the root not counted: the toolbar, its two buttons, the search field, the
  // status, the canvas and the page.
  EXPECT_EQ(bridge.object_count(), 7u);
}

TEST_F(Bridge, ObjectsCarryRolesNamesStatesAndInterfacesByKind) {
  bridge.activate();
  EXPECT_STREQ(atk_object_get_name(bridge.root()), "Viewer");
  struct Case {
    std::initializer_list<int> path;
    AtkRole role;
    const char* name;
    bool action, text, editable;
  };
  const Case cases[] = {
      {{0}, ATK_ROLE_TOOL_BAR, "Tools", false, false, false},
      {{0, 0}, ATK_ROLE_PUSH_BUTTON, "Previous page", true, false, false},
      {{0, 1}, ATK_ROLE_TOGGLE_BUTTON, "Rail", true, false, false},
      {{1}, ATK_ROLE_ENTRY, "Search", true, true, true},
      {{2}, ATK_ROLE_STATUSBAR, "0 matches", false, false, false},
      {{3}, ATK_ROLE_CANVAS, "Canvas", false, false, false},
      {{3, 0}, ATK_ROLE_PAGE, "Page 1", false, true, false},
  };
  for (const auto& c : cases) {
    AtkObject* o = at(c.path);
    ASSERT_NE(o, nullptr) << c.name;
    EXPECT_EQ(atk_object_get_role(o), c.role) << c.name;
    EXPECT_STREQ(atk_object_get_name(o), c.name);
    EXPECT_EQ(bool(ATK_IS_ACTION(o)), c.action) << c.name;
    EXPECT_EQ(bool(ATK_IS_TEXT(o)), c.text) << c.name;
    EXPECT_EQ(bool(ATK_IS_EDITABLE_TEXT(o)), c.editable) << c.name;
    EXPECT_TRUE(ATK_IS_COMPONENT(o)) << c.name;
    // All deeper paths here are two long, so their parent is the object at the first index.
    EXPECT_EQ(atk_object_get_parent(o), c.path.size() == 1 ? bridge.root() : at({*c.path.begin()})) << c.name;
  }
  EXPECT_FALSE(has(at({0, 0}), ATK_STATE_ENABLED)) << "disabled on page 1";
  EXPECT_TRUE(has(at({0, 1}), ATK_STATE_CHECKABLE));
  EXPECT_FALSE(has(at({0, 1}), ATK_STATE_CHECKED));
  EXPECT_TRUE(has(at({1}), ATK_STATE_EDITABLE));
  EXPECT_TRUE(has(at({1}), ATK_STATE_FOCUSABLE));
  EXPECT_STREQ(atk_action_get_name(ATK_ACTION(at({0, 0})), 0), "click");
  // A control laid out nowhere now is not showing; structure and placed controls are.
  EXPECT_FALSE(has(at({0, 0}), ATK_STATE_SHOWING));
  EXPECT_TRUE(has(at({0, 0}), ATK_STATE_VISIBLE));
  EXPECT_TRUE(has(at({1}), ATK_STATE_SHOWING));
  EXPECT_TRUE(has(at({0}), ATK_STATE_SHOWING));

  gint x = 0, y = 0, w = 0, h = 0;
  atk_component_get_extents(ATK_COMPONENT(at({1})), &x, &y, &w, &h, ATK_XY_WINDOW);
  // Extents come from bounds {10, 10, 110, 30}: origin 10,10, width 110−10=100 and height
  // 30−10=20.
  EXPECT_EQ((std::vector<gint>{x, y, w, h}), (std::vector<gint>{10, 10, 100, 20}));

  AtkAttributeSet* attributes = atk_object_get_attributes(at({2}));
  std::map<std::string, std::string> named;
  for (GSList* a = attributes; a; a = a->next) {
    named[static_cast<AtkAttribute*>(a->data)->name] = static_cast<AtkAttribute*>(a->data)->value;
  }
  atk_attribute_set_free(attributes);
  // The status is polite and has no live container above it, yet container-live also reads polite.
  EXPECT_EQ(named, (std::map<std::string, std::string>{{"id", "app.count"}, {"live", "polite"},
                                                         {"container-live", "polite"}}));
}

TEST_F(Bridge, AnUnchangedTreeAnnouncesNothingAndKeepsItsObjects) {
  bridge.activate();
  AtkObject* button = at({0, 0});
  Recorder r;
  bridge.sync();
  bridge.sync();
  // Two syncs of an identical tree must emit no signal at all.
  EXPECT_TRUE(r.seen.empty());
  EXPECT_EQ(at({0, 0}), button);
}

TEST_F(Bridge, ChangesAreAnnouncedOnTheObjectsThatChanged) {
  bridge.activate();
  AtkObject* button = at({0, 0});
  AtkObject* status = at({2});
  struct Step {
    const char* what;
    void (*edit)(Shown&);
    std::map<std::string, int> expected;
  };
  // Steps build on each other, since shown is not reset. The page turn enables Previous (enabled
  // and sensitive) and checks Rail. The query renames the polite status, which adds an
  // announcement, and inserts the search text. Dropping the canvas removes one root child and
  // makes the canvas and page defunct, two in all.
  const Step steps[] = {
      {"next page", [](Shown& s) { s.page = 2; },
       {{"state-change::enabled", 1}, {"state-change::sensitive", 1}, {"state-change::checked", 1}}},
      {"a query typed",
       [](Shown& s) { s.query = "abc"; },
       {{"property-change::accessible-name", 1}, {"announcement", 1}, {"text-insert", 1}}},
      {"the page's text arrives", [](Shown& s) { s.page_text = true; }, {{"text-insert", 1}}},
      {"the canvas goes", [](Shown& s) { s.canvas = false; },
       {{"children-changed::remove", 1}, {"state-change::defunct", 2}}},
  };
  for (const auto& step : steps) {
    Recorder r;
    step.edit(shown);
    bridge.sync();
    EXPECT_EQ(r.seen, step.expected) << step.what;
  }
  EXPECT_EQ(at({0, 0}), button) << "objects live on through changes of their content";
  EXPECT_EQ(at({2}), status);
  EXPECT_TRUE(has(button, ATK_STATE_ENABLED));
  EXPECT_STREQ(atk_object_get_name(status), "3 matches");
  EXPECT_EQ(text(at({1})), "abc");
  // Left are the toolbar, the search field and the status. The objects are those three plus the
  // toolbar's two buttons.
  EXPECT_EQ(atk_object_get_n_accessible_children(bridge.root()), 3);
  EXPECT_EQ(bridge.object_count(), 5u);
}

// Only what changed is visited, yet nothing is lost track of: a node that
// moves keeps its object, a parent that goes takes everything below it along
// unless placed elsewhere, and a node that changes kind gets a new object.
TEST_F(Bridge, MovedNodesKeepTheirObjectsAndGoneOnesTakeTheirSubtreeAlong) {
  shown.page_text = true;
  bridge.activate();
  AtkObject* page = at({3, 0});
  ASSERT_NE(page, nullptr);
  // An extra reference keeps the page pointer valid for the later defunct check, after the bridge
  // lets go of it.
  g_object_ref(page);
  {
    Recorder r;
    shown.canvas = false;
    shown.page_under_toolbar = true;
    bridge.sync();
    // The page is both gone from the canvas and new under the toolbar in one sync, so it must be
    // recognised as moved, not dropped and recreated.
    EXPECT_EQ(r.seen["state-change::defunct"], 1) << "only the canvas goes";
  }
  EXPECT_EQ(at({0, 2}), page) << "the page moved with its object";
  EXPECT_FALSE(has(page, ATK_STATE_DEFUNCT));
  EXPECT_EQ(atk_object_get_parent(page), at({0}));
  EXPECT_EQ(text(page), "Hi é");
  // Toolbar, two buttons, the page now under it, the search field and the status.
  EXPECT_EQ(bridge.object_count(), 6u);

  AtkObject* find = at({1});
  g_object_ref(find);
  {
    Recorder r;
    shown.find_as_status = true;
    shown.page_under_toolbar = false;
    bridge.sync();
    // The search field changed kind, so its old object goes. With the canvas still off and the
    // page no longer under the toolbar, the page goes too.
    EXPECT_EQ(r.seen["state-change::defunct"], 2) << "the old search field and the page";
  }
  EXPECT_NE(at({1}), find);
  EXPECT_TRUE(has(find, ATK_STATE_DEFUNCT));
  EXPECT_TRUE(has(page, ATK_STATE_DEFUNCT));
  // Toolbar, two buttons, the search field now a status, and the count.
  EXPECT_EQ(bridge.object_count(), 5u);
  g_object_unref(find);
  g_object_unref(page);

  // Back as it was: new objects, announced as added, nothing else touched.
  AtkObject* prev = at({0, 0});
  shown.canvas = true;
  shown.find_as_status = false;
  bridge.sync();
  EXPECT_EQ(at({0, 0}), prev);
  // The page's new object must still read its text.
  EXPECT_EQ(bridge.object_count(), 7u);
  EXPECT_EQ(text(at({3, 0})), "Hi é");
}

TEST_F(Bridge, PageTextReadsWithItsCharacterBoxes) {
  shown.page_text = true;
  bridge.activate();
  AtkObject* page = at({3, 0});
  ASSERT_TRUE(ATK_IS_TEXT(page));
  EXPECT_FALSE(ATK_IS_EDITABLE_TEXT(page));
  EXPECT_EQ(text(page), "Hi é");
  // Four characters, though é takes two bytes in UTF-8. Offset 3 is U+00E9.
  EXPECT_EQ(atk_text_get_character_count(ATK_TEXT(page)), 4);
  EXPECT_EQ(atk_text_get_character_at_offset(ATK_TEXT(page), 3), gunichar(0xe9));
  gint x = 0, y = 0, w = 0, h = 0;
  atk_text_get_character_extents(ATK_TEXT(page), 1, &x, &y, &w, &h, ATK_XY_WINDOW);
  // Character 1 uses box 1: x 100+.5·200=200, y 100, width .5·200=100, height .1·400=40.
  EXPECT_EQ((std::vector<gint>{x, y, w, h}), (std::vector<gint>{200, 100, 100, 40}));
  // The point 250,120 falls inside box 1, so it gives offset 1.
  EXPECT_EQ(atk_text_get_offset_at_point(ATK_TEXT(page), 250, 120, ATK_XY_WINDOW), 1);
  gint start = 0, end = 0;
  gchar* word = atk_text_get_string_at_offset(ATK_TEXT(page), 3, ATK_TEXT_GRANULARITY_WORD, &start, &end);
  EXPECT_STREQ(word, "é");
  EXPECT_EQ(start, 3);
  g_free(word);
}

TEST_F(Bridge, ActionsAndEditsAreQueuedAsSemanticActions) {
  shown.query = "ab";
  bridge.activate();
  // Index 2 on the toggle button is toggle, after click and activate.
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(at({0, 1})), 2));
  atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(at({1})), "beacon");
  gint position = 1;
  // Edits apply to the node's current value "ab", not to the queued "beacon": inserting X at 1
  // gives "aXb" and moves position past it to 2.
  atk_editable_text_insert_text(ATK_EDITABLE_TEXT(at({1})), "X", 1, &position);
  // Deleting 0..1 of "ab" gives "b".
  atk_editable_text_delete_text(ATK_EDITABLE_TEXT(at({1})), 0, 1);
  // An index past the three actions fails and queues nothing.
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(at({0, 1})), 7));
  EXPECT_TRUE(performed.empty()) << "nothing runs inside the ATK call";
  run_queued();
  EXPECT_EQ(performed, (std::vector<SemanticAction>{{"app.rail", ActionKind::Toggle, ""},
                                                    {"app.find", ActionKind::SetValue, "beacon"},
                                                    {"app.find", ActionKind::SetValue, "aXb"},
                                                    {"app.find", ActionKind::SetValue, "b"}}));
  EXPECT_EQ(position, 2);
}

// A password field is a password text to a screen reader, and whatever the
// node was given, its text reads as bullets: in the text, in what changes
// announce, character by character. Only a whole new text can be set.
TEST_F(Bridge, PasswordInputsReadAsBulletsAndTakeOnlyWholeTexts) {
  shown.password = "hunter2";
  bridge.activate();
  // Index 4 comes after toolbar, search field, status and canvas.
  AtkObject* field = at({4});
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(atk_object_get_role(field), ATK_ROLE_PASSWORD_TEXT);
  EXPECT_TRUE(has(field, ATK_STATE_EDITABLE));
  EXPECT_TRUE(has(field, ATK_STATE_FOCUSED));
  // Seven bullets for a seven-character value.
  EXPECT_EQ(text(field), "•••••••");
  EXPECT_EQ(atk_text_get_character_count(ATK_TEXT(field)), 7);
  EXPECT_EQ(atk_text_get_character_at_offset(ATK_TEXT(field), 0), gunichar(0x2022));
  AtkAttributeSet* attributes = atk_object_get_attributes(field);
  for (GSList* a = attributes; a; a = a->next) {
    // No attribute value may carry any part of the secret.
    EXPECT_EQ(std::string(static_cast<AtkAttribute*>(a->data)->value).find("hunter"), std::string::npos);
  }
  atk_attribute_set_free(attributes);

  Recorder recorder;
  shown.password = "hunter22";
  bridge.sync();
  EXPECT_EQ(text(field), "••••••••");
  // A longer value is announced as one removal and one insertion of bullet texts.
  EXPECT_EQ(recorder.seen["text-remove"], 1) << "the change is announced, with the masked texts";
  EXPECT_EQ(recorder.seen["text-insert"], 1);

  atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(field), "swordfish");
  gint position = 1;
  atk_editable_text_insert_text(ATK_EDITABLE_TEXT(field), "X", 1, &position);
  // Insert and delete would need the unmasked value, so only the whole-text set above is queued.
  atk_editable_text_delete_text(ATK_EDITABLE_TEXT(field), 0, 1);
  run_queued();
  EXPECT_EQ(performed, (std::vector<SemanticAction>{{"app.pass", ActionKind::SetValue, "swordfish"}}))
      << "a part of a text known only masked cannot be edited";
}

}  // namespace
