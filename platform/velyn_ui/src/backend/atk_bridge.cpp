// ATK objects for the widget's accessibility nodes. See atk_bridge.h for the
// invariants. ATK decides which interfaces an object has by its GType, so
// there is one type per combination of interfaces a node needs (Kind), all
// sharing one base type that carries the node.
#include "backend/atk_bridge.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velyn_ui::backend {

namespace {

using a11y::AccessNode;
using a11y::ActionKind;
using a11y::Role;

// The interfaces a node's object has, beyond AtkComponent which all have.
enum class Kind : std::uint8_t {
  Plain,   // nothing to do with it
  Action,  // AtkAction: it accepts semantic actions
  Input,   // AtkAction, AtkText, AtkEditableText: a text or password input
  Page,    // AtkText: text to read
};
constexpr std::size_t kKindCount = 4;

Kind kind_of(const AccessNode& node) {
  if (node.role == Role::TextInput || node.role == Role::PasswordInput) return Kind::Input;
  // A page keeps its type while its text comes and goes, so that the text's
  // arrival reads as text inserted into the page a reader already knows.
  if (node.role == Role::Page || node.text) return Kind::Page;
  return a11y::accepted_kinds(node).empty() ? Kind::Plain : Kind::Action;
}

struct Entry;

// Keys are looked up by view, so a node with an id is found without
// building a string for it.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

}  // namespace

struct AtkBridge::Impl {
  GtkWidget* area = nullptr;  // none for a bridge without a window
  AtkObject* root_object = nullptr;  // the area's accessible, or an object of our own
  AtkBridgeHost host;
  bool active = false;
  bool syncing = false;
  // The root's own fields and its children.
  AccessNode root;
  std::string root_key;
  std::vector<AtkObject*> root_children;
  // Every object below the root by node key; the map holds one reference.
  std::unordered_map<std::string, AtkObject*, KeyHash, std::equal_to<>> objects;
  std::deque<a11y::SemanticAction> pending;
  guint flush_id = 0;
  // Counts syncs; each object remembers the last one that placed it, which
  // tells the nodes that are gone and ids that repeat without a set of keys.
  std::uint64_t generation = 0;

  void sync();
  void queue(a11y::SemanticAction action);
  AtkObject* root_accessible() const { return root_object; }
};

namespace {

// What an object knows: a copy of its node's own fields (children left out),
// its place, and its children's objects (borrowed: the bridge's map owns
// them). `bridge` is cleared when the node goes, after which the object
// answers as defunct for as long as a client still holds it.
struct Entry {
  AtkBridge::Impl* bridge = nullptr;
  std::string key;
  Kind kind = Kind::Plain;
  AccessNode node;
  int index = 0;
  std::vector<AtkObject*> children;
  std::vector<ActionKind> actions;  // AtkAction's, in order
  std::uint64_t generation = 0;     // the last sync that placed it (or its unchanged subtree)
  std::uint64_t subtree = 0;        // fingerprint of its node and everything below it
};

struct VelynNode {
  AtkObject parent;
  Entry* entry;
};
struct VelynNodeClass {
  AtkObjectClass parent_class;
};

Entry& entry_of(gpointer object) { return *reinterpret_cast<VelynNode*>(object)->entry; }

// ---- text helpers: ATK counts characters, our strings are UTF-8 ----

glong char_count(const std::string& s) { return g_utf8_strlen(s.c_str(), static_cast<gssize>(s.size())); }

std::size_t byte_at(const std::string& s, glong offset) {
  offset = std::clamp<glong>(offset, 0, char_count(s));
  return static_cast<std::size_t>(g_utf8_offset_to_pointer(s.c_str(), offset) - s.c_str());
}

// [start, end) in characters; end < 0 means the end.
std::string slice(const std::string& s, glong start, glong end) {
  const glong n = char_count(s);
  if (end < 0 || end > n) end = n;
  start = std::clamp<glong>(start, 0, end);
  const std::size_t a = byte_at(s, start), b = byte_at(s, end);
  return s.substr(a, b - a);
}

const std::string& text_of(const Entry& e) {
  static const std::string kEmpty;
  if (e.kind == Kind::Input) return e.node.value ? *e.node.value : kEmpty;
  return e.node.text ? e.node.text->text : kEmpty;
}

// ---- roles, states, attributes ----

AtkRole atk_role_of(Role role) {
  switch (role) {
    case Role::Window: return ATK_ROLE_PANEL;  // the toplevel is the frame
    case Role::Toolbar: return ATK_ROLE_TOOL_BAR;
    case Role::Group: return ATK_ROLE_PANEL;
    case Role::List: return ATK_ROLE_LIST;
    case Role::ListItem: return ATK_ROLE_LIST_ITEM;
    case Role::TreeItem: return ATK_ROLE_TREE_ITEM;
    case Role::TabList: return ATK_ROLE_PAGE_TAB_LIST;
    case Role::Tab: return ATK_ROLE_PAGE_TAB;
    case Role::TabPanel: return ATK_ROLE_SCROLL_PANE;
    case Role::Button: return ATK_ROLE_PUSH_BUTTON;
    case Role::ToggleButton: return ATK_ROLE_TOGGLE_BUTTON;
    case Role::RadioButton: return ATK_ROLE_RADIO_BUTTON;
    case Role::TextInput: return ATK_ROLE_ENTRY;
    case Role::Status: return ATK_ROLE_STATUSBAR;
    case Role::Heading: return ATK_ROLE_HEADING;
    case Role::Canvas: return ATK_ROLE_CANVAS;
    case Role::Page: return ATK_ROLE_PAGE;
    case Role::Link: return ATK_ROLE_LINK;
    case Role::Dialog: return ATK_ROLE_DIALOG;
    case Role::PasswordInput: return ATK_ROLE_PASSWORD_TEXT;
  }
  return ATK_ROLE_UNKNOWN;
}

bool selectable(Role role) {
  return role == Role::ListItem || role == Role::TreeItem || role == Role::Tab;
}

AtkStateSet* node_state_set(AtkObject* object) {
  AtkStateSet* set = atk_state_set_new();
  const Entry& e = entry_of(object);
  if (!e.bridge) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  const AccessNode& n = e.node;
  atk_state_set_add_state(set, ATK_STATE_VISIBLE);
  // A control without bounds is not on screen now (the page bubble's
  // chevrons once the bubble faded): still there to act on, but not showing.
  // Structure (lists, groups) shows whenever its window does.
  if (n.bounds || a11y::accepted_kinds(n).empty()) atk_state_set_add_state(set, ATK_STATE_SHOWING);
  if (!n.disabled) {
    atk_state_set_add_state(set, ATK_STATE_ENABLED);
    atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
  }
  if (e.kind == Kind::Action || e.kind == Kind::Input) atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
  if (n.focused) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
  if (selectable(n.role)) atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
  if (n.selected) atk_state_set_add_state(set, ATK_STATE_SELECTED);
  if (n.checked != a11y::Checked::NotCheckable) atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
  if (n.checked == a11y::Checked::Yes) atk_state_set_add_state(set, ATK_STATE_CHECKED);
  if (e.kind == Kind::Input) {
    atk_state_set_add_state(set, ATK_STATE_EDITABLE);
    atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
  }
  if (e.kind == Kind::Page) {
    atk_state_set_add_state(set, ATK_STATE_MULTI_LINE);
    atk_state_set_add_state(set, ATK_STATE_READ_ONLY);
  }
  return set;
}

AtkAttributeSet* add_attribute(AtkAttributeSet* set, const char* name, const std::string& value) {
  auto* a = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  a->name = g_strdup(name);
  a->value = g_strdup(value.c_str());
  return g_slist_prepend(set, a);
}

// The node's id (what automation names it by), its value, and what screen
// readers read for live regions, levels and positions.
AtkAttributeSet* node_attributes(AtkObject* object) {
  const Entry& e = entry_of(object);
  AtkAttributeSet* set = nullptr;
  if (!e.bridge) return set;
  const AccessNode& n = e.node;
  if (n.id) set = add_attribute(set, "id", *n.id);
  if (n.value && e.kind != Kind::Input) set = add_attribute(set, "value", *n.value);
  if (n.live != a11y::Live::Off) {
    const std::string live(a11y::live_name(n.live));
    set = add_attribute(set, "live", live);
    set = add_attribute(set, "container-live", live);
  }
  if (n.level) set = add_attribute(set, "level", std::to_string(*n.level));
  if (n.position) {
    set = add_attribute(set, "posinset", std::to_string(n.position->position));
    set = add_attribute(set, "setsize", std::to_string(n.position->size));
  }
  return set;
}

gint node_n_children(AtkObject* object) { return static_cast<gint>(entry_of(object).children.size()); }

AtkObject* node_ref_child(AtkObject* object, gint i) {
  const Entry& e = entry_of(object);
  if (i < 0 || static_cast<std::size_t>(i) >= e.children.size()) return nullptr;
  AtkObject* child = e.children[static_cast<std::size_t>(i)];
  g_object_ref(child);
  return child;
}

gint node_index_in_parent(AtkObject* object) { return entry_of(object).bridge ? entry_of(object).index : -1; }

GObjectClass* node_parent_class = nullptr;

void node_finalize(GObject* object) {
  delete reinterpret_cast<VelynNode*>(object)->entry;
  node_parent_class->finalize(object);
}

void node_class_init(gpointer klass, gpointer) {
  node_parent_class = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
  G_OBJECT_CLASS(klass)->finalize = node_finalize;
  auto* atk = ATK_OBJECT_CLASS(klass);
  atk->get_n_children = node_n_children;
  atk->ref_child = node_ref_child;
  atk->get_index_in_parent = node_index_in_parent;
  atk->ref_state_set = node_state_set;
  atk->get_attributes = node_attributes;
}

void node_init(GTypeInstance* instance, gpointer) { reinterpret_cast<VelynNode*>(instance)->entry = new Entry(); }

GType node_base_type();

// ---- AtkComponent: bounds in screen, window or parent coordinates ----

// Where the area's (0,0) is in `coords`; logical pixels, as GTK's own
// accessibles report them.
std::pair<gint, gint> area_origin(GtkWidget* area, AtkCoordType coords) {
  gint x = 0, y = 0;
  if (!area) return {x, y};
  if (coords == ATK_XY_SCREEN) {
    if (GdkWindow* w = gtk_widget_get_window(area)) gdk_window_get_origin(w, &x, &y);
  } else if (coords == ATK_XY_WINDOW) {
    gtk_widget_translate_coordinates(area, gtk_widget_get_toplevel(area), 0, 0, &x, &y);
  }
  return {x, y};
}

std::optional<Rect> parent_bounds(AtkObject* object) {
  AtkObject* parent = atk_object_get_parent(object);
  if (parent && G_TYPE_CHECK_INSTANCE_TYPE(parent, node_base_type())) {
    return entry_of(parent).node.bounds;
  }
  return std::nullopt;
}

void to_coords(AtkObject* object, const Rect& r, AtkCoordType coords, gint* x, gint* y, gint* w, gint* h) {
  const Entry& e = entry_of(object);
  double ox = 0, oy = 0;
  if (coords == ATK_XY_PARENT) {
    if (const auto pb = parent_bounds(object)) ox = -pb->x0, oy = -pb->y0;
  } else {
    const auto [ax, ay] = area_origin(e.bridge->area, coords);
    ox = ax, oy = ay;
  }
  if (x) *x = static_cast<gint>(std::lround(r.x0 + ox));
  if (y) *y = static_cast<gint>(std::lround(r.y0 + oy));
  if (w) *w = static_cast<gint>(std::lround(r.width()));
  if (h) *h = static_cast<gint>(std::lround(r.height()));
}

void component_extents(AtkComponent* component, gint* x, gint* y, gint* w, gint* h, AtkCoordType coords) {
  const Entry& e = entry_of(component);
  if (!e.bridge || !e.node.bounds) {
    for (gint* v : {x, y, w, h}) {
      if (v) *v = -1;
    }
    return;
  }
  to_coords(ATK_OBJECT(component), *e.node.bounds, coords, x, y, w, h);
}

gboolean component_grab_focus(AtkComponent* component) {
  Entry& e = entry_of(component);
  if (!e.bridge || !e.node.id || !a11y::accepted_kinds(e.node).contains(ActionKind::Focus)) return FALSE;
  e.bridge->queue({*e.node.id, ActionKind::Focus, {}});
  return TRUE;
}

void component_init(gpointer iface, gpointer) {
  auto* c = static_cast<AtkComponentIface*>(iface);
  c->get_extents = component_extents;
  c->grab_focus = component_grab_focus;
}

// ---- AtkAction: the node's accepted kinds, set value left to AtkEditableText ----

gint action_count(AtkAction* action) { return static_cast<gint>(entry_of(action).actions.size()); }

const ActionKind* action_at(AtkAction* action, gint i) {
  const Entry& e = entry_of(action);
  if (i < 0 || static_cast<std::size_t>(i) >= e.actions.size()) return nullptr;
  return &e.actions[static_cast<std::size_t>(i)];
}

gboolean action_do(AtkAction* action, gint i) {
  Entry& e = entry_of(action);
  const ActionKind* kind = action_at(action, i);
  if (!kind || !e.bridge || !e.node.id) return FALSE;
  e.bridge->queue({*e.node.id, *kind, {}});
  return TRUE;
}

const gchar* action_name(AtkAction* action, gint i) {
  const ActionKind* kind = action_at(action, i);
  // Names are string literals, so they are terminated.
  return kind ? a11y::action_kind_name(*kind).data() : nullptr;
}

void action_init(gpointer iface, gpointer) {
  auto* a = static_cast<AtkActionIface*>(iface);
  a->get_n_actions = action_count;
  a->do_action = action_do;
  a->get_name = action_name;
  a->get_localized_name = action_name;
}

// ---- AtkText: an input's value, a page's text with its character boxes ----

gchar* text_get(AtkText* text, gint start, gint end) {
  return g_strdup(slice(text_of(entry_of(text)), start, end).c_str());
}

gint text_count(AtkText* text) { return static_cast<gint>(char_count(text_of(entry_of(text)))); }

gint text_caret(AtkText* text) {
  const Entry& e = entry_of(text);
  // Inputs put the caret at the end of the text whenever they are given one.
  return e.kind == Kind::Input && e.node.focused ? text_count(text) : 0;
}

gunichar text_char_at(AtkText* text, gint offset) {
  const std::string& s = text_of(entry_of(text));
  if (offset < 0 || offset >= char_count(s)) return 0;
  return g_utf8_get_char(s.c_str() + byte_at(s, offset));
}

// The character's box in window coordinates: its page box scaled into the
// node's bounds; an input has no boxes, so its characters share its bounds.
std::optional<Rect> char_rect(const Entry& e, gint offset) {
  if (!e.node.bounds) return std::nullopt;
  const Rect& b = *e.node.bounds;
  if (!e.node.text || offset < 0 || static_cast<std::size_t>(offset) >= e.node.text->boxes.size()) {
    return e.kind == Kind::Input ? std::optional<Rect>(b) : std::nullopt;
  }
  const Rect& f = e.node.text->boxes[static_cast<std::size_t>(offset)];
  return Rect{b.x0 + f.x0 * b.width(), b.y0 + f.y0 * b.height(), b.x0 + f.x1 * b.width(), b.y0 + f.y1 * b.height()};
}

void text_extents(AtkText* text, gint offset, gint* x, gint* y, gint* w, gint* h, AtkCoordType coords) {
  const Entry& e = entry_of(text);
  const auto r = e.bridge ? char_rect(e, offset) : std::nullopt;
  if (!r) {
    for (gint* v : {x, y, w, h}) {
      if (v) *v = -1;
    }
    return;
  }
  to_coords(ATK_OBJECT(text), *r, coords, x, y, w, h);
}

gint text_offset_at(AtkText* text, gint x, gint y, AtkCoordType coords) {
  const Entry& e = entry_of(text);
  if (!e.bridge || !e.node.text) return -1;
  const gint count = static_cast<gint>(e.node.text->boxes.size());
  for (gint i = 0; i < count; ++i) {
    gint cx = 0, cy = 0, cw = 0, ch = 0;
    text_extents(text, i, &cx, &cy, &cw, &ch, coords);
    if (x >= cx && x < cx + std::max(cw, 1) && y >= cy && y < cy + std::max(ch, 1)) return i;
  }
  return -1;
}

bool is_space(gunichar c) { return g_unichar_isspace(c); }

// The piece of text around `offset` at a granularity: a character, a word
// (with the spaces after it), a line; sentences and paragraphs read as lines.
gchar* text_string_at(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
  const std::string& s = text_of(entry_of(text));
  std::vector<gunichar> chars;
  for (const char* p = s.c_str(); *p; p = g_utf8_next_char(p)) chars.push_back(g_utf8_get_char(p));
  const gint n = static_cast<gint>(chars.size());
  gint a = std::clamp(offset, 0, n), b = a;
  if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
    b = std::min(a + 1, n);
  } else if (granularity == ATK_TEXT_GRANULARITY_WORD) {
    while (a > 0 && !is_space(chars[static_cast<std::size_t>(a - 1)])) --a;
    while (b < n && !is_space(chars[static_cast<std::size_t>(b)])) ++b;
    while (b < n && is_space(chars[static_cast<std::size_t>(b)])) ++b;
  } else {
    while (a > 0 && chars[static_cast<std::size_t>(a - 1)] != '\n') --a;
    while (b < n && chars[static_cast<std::size_t>(b)] != '\n') ++b;
    if (b < n) ++b;
  }
  if (start) *start = a;
  if (end) *end = b;
  return g_strdup(slice(s, a, b).c_str());
}

gint text_n_selections(AtkText*) { return 0; }

void text_init(gpointer iface, gpointer) {
  auto* t = static_cast<AtkTextIface*>(iface);
  t->get_text = text_get;
  t->get_character_count = text_count;
  t->get_caret_offset = text_caret;
  t->get_character_at_offset = text_char_at;
  t->get_character_extents = text_extents;
  t->get_offset_at_point = text_offset_at;
  t->get_string_at_offset = text_string_at;
  t->get_n_selections = text_n_selections;
}

// ---- AtkEditableText: every edit becomes a set value of the whole text ----

void set_value(AtkEditableText* editable, std::string value) {
  Entry& e = entry_of(editable);
  if (!e.bridge || !e.node.id) return;
  e.bridge->queue({*e.node.id, ActionKind::SetValue, std::move(value)});
}

void editable_set_contents(AtkEditableText* editable, const gchar* contents) {
  set_value(editable, contents ? contents : "");
}

// A password input's text is known here only masked: an edit of a part of it
// cannot be made, only the whole replaced (set_text_contents).
bool masked(AtkEditableText* editable) { return entry_of(editable).node.role == Role::PasswordInput; }

void editable_insert(AtkEditableText* editable, const gchar* string, gint length, gint* position) {
  if (!string || masked(editable)) return;
  const std::string& s = text_of(entry_of(editable));
  const std::string inserted = length < 0 ? std::string(string) : std::string(string, static_cast<std::size_t>(length));
  const gint at = position ? std::clamp<gint>(*position, 0, static_cast<gint>(char_count(s))) : 0;
  std::string value = s;
  value.insert(byte_at(s, at), inserted);
  if (position) *position = at + static_cast<gint>(char_count(inserted));
  set_value(editable, std::move(value));
}

void editable_delete(AtkEditableText* editable, gint start, gint end) {
  if (masked(editable)) return;
  const std::string& s = text_of(entry_of(editable));
  set_value(editable, slice(s, 0, start) + slice(s, std::max(start, end), -1));
}

void editable_init(gpointer iface, gpointer) {
  auto* t = static_cast<AtkEditableTextIface*>(iface);
  t->set_text_contents = editable_set_contents;
  t->insert_text = editable_insert;
  t->delete_text = editable_delete;
}

// ---- the types ----

GType node_base_type() {
  static const GType type = [] {
    const GTypeInfo info{sizeof(VelynNodeClass), nullptr, nullptr, node_class_init, nullptr, nullptr,
                         sizeof(VelynNode),      0,       node_init,       nullptr};
    return g_type_register_static(ATK_TYPE_OBJECT, "VelynAccessNode", &info, G_TYPE_FLAG_ABSTRACT);
  }();
  return type;
}

GType node_type(Kind kind) {
  static const std::array<GType, kKindCount> types = [] {
    const GInterfaceInfo component{component_init, nullptr, nullptr};
    const GInterfaceInfo action{action_init, nullptr, nullptr};
    const GInterfaceInfo text{text_init, nullptr, nullptr};
    const GInterfaceInfo editable{editable_init, nullptr, nullptr};
    const GTypeInfo info{sizeof(VelynNodeClass), nullptr, nullptr, nullptr, nullptr, nullptr,
                         sizeof(VelynNode),      0,       nullptr,         nullptr};
    const auto make = [&](const char* name, std::initializer_list<std::pair<GType, const GInterfaceInfo*>> ifaces) {
      const GType t = g_type_register_static(node_base_type(), name, &info, GTypeFlags(0));
      g_type_add_interface_static(t, ATK_TYPE_COMPONENT, &component);
      for (const auto& [iface, iface_info] : ifaces) g_type_add_interface_static(t, iface, iface_info);
      return t;
    };
    return std::array<GType, kKindCount>{
        make("VelynAccessNodePlain", {}),
        make("VelynAccessNodeAction", {{ATK_TYPE_ACTION, &action}}),
        make("VelynAccessNodeInput",
             {{ATK_TYPE_ACTION, &action}, {ATK_TYPE_TEXT, &text}, {ATK_TYPE_EDITABLE_TEXT, &editable}}),
        make("VelynAccessNodePage", {{ATK_TYPE_TEXT, &text}}),
    };
  }();
  return types[static_cast<std::size_t>(kind)];
}

// ---- the drawing area's accessible: the tree's root ----

constexpr const char* kBridgeKey = "velyn-atk-bridge";

AtkBridge::Impl* bridge_of_root(AtkObject* root) {
  return static_cast<AtkBridge::Impl*>(g_object_get_data(G_OBJECT(root), kBridgeKey));
}

// The first question of an assistive technology turns the bridge on.
AtkBridge::Impl* awake_bridge(AtkObject* root) {
  AtkBridge::Impl* bridge = bridge_of_root(root);
  if (bridge && !bridge->active && !bridge->syncing) {
    bridge->active = true;
    bridge->sync();
    // One frame more, told that a reader listens, so that the widget makes
    // ready what only a reader needs (the text of the pages shown).
    if (bridge->area) gtk_widget_queue_draw(bridge->area);
  }
  return bridge;
}

gint root_n_children(AtkObject* root) {
  const auto* bridge = awake_bridge(root);
  return bridge ? static_cast<gint>(bridge->root_children.size()) : 0;
}

AtkObject* root_ref_child(AtkObject* root, gint i) {
  const auto* bridge = awake_bridge(root);
  if (!bridge || i < 0 || static_cast<std::size_t>(i) >= bridge->root_children.size()) return nullptr;
  AtkObject* child = bridge->root_children[static_cast<std::size_t>(i)];
  g_object_ref(child);
  return child;
}

void root_class_init(gpointer klass, gpointer) {
  auto* atk = ATK_OBJECT_CLASS(klass);
  atk->get_n_children = root_n_children;
  atk->ref_child = root_ref_child;
}

GType root_type() {
  static const GType type = [] {
    GTypeQuery parent{};
    g_type_query(GTK_TYPE_WIDGET_ACCESSIBLE, &parent);
    const GTypeInfo info{static_cast<guint16>(parent.class_size), nullptr, nullptr, root_class_init, nullptr,
                         nullptr, static_cast<guint16>(parent.instance_size), 0, nullptr, nullptr};
    return g_type_register_static(GTK_TYPE_WIDGET_ACCESSIBLE, "VelynAreaAccessible", &info, GTypeFlags(0));
  }();
  return type;
}

// The root of a bridge without a window.
GType detached_root_type() {
  static const GType type = [] {
    const GTypeInfo info{sizeof(AtkObjectClass), nullptr, nullptr, root_class_init, nullptr, nullptr,
                         sizeof(AtkObject),      0,       nullptr,         nullptr};
    return g_type_register_static(ATK_TYPE_OBJECT, "VelynAccessRoot", &info, GTypeFlags(0));
  }();
  return type;
}

void area_class_init(gpointer klass, gpointer) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), root_type());
  gtk_widget_class_set_accessible_role(GTK_WIDGET_CLASS(klass), ATK_ROLE_PANEL);
}

GType area_type() {
  static const GType type = [] {
    GTypeQuery parent{};
    g_type_query(GTK_TYPE_DRAWING_AREA, &parent);
    const GTypeInfo info{static_cast<guint16>(parent.class_size), nullptr, nullptr, area_class_init, nullptr,
                         nullptr, static_cast<guint16>(parent.instance_size), 0, nullptr, nullptr};
    return g_type_register_static(GTK_TYPE_DRAWING_AREA, "VelynAccessibleArea", &info, GTypeFlags(0));
  }();
  return type;
}

// ---- keeping the objects in step ----

// Announcements collected during a sync and sent once every object is in
// its new place, so a client that reacts by reading the tree reads it whole.
struct Event {
  enum class Type { ChildAdded, ChildRemoved, State, TextReplaced, Announce } type;
  AtkObject* object = nullptr;  // referenced
  AtkObject* child = nullptr;   // referenced; the added or removed child
  gint index = 0;
  AtkStateType state = ATK_STATE_INVALID;
  bool on = false;
  std::string old_text, new_text;
};

void emit(const Event& ev) {
  switch (ev.type) {
    case Event::Type::ChildAdded:
      g_signal_emit_by_name(ev.object, "children-changed::add", ev.index, ev.child);
      break;
    case Event::Type::ChildRemoved:
      g_signal_emit_by_name(ev.object, "children-changed::remove", ev.index, ev.child);
      break;
    case Event::Type::State: atk_object_notify_state_change(ev.object, ev.state, ev.on); break;
    case Event::Type::TextReplaced:
      if (!ev.old_text.empty()) {
        g_signal_emit_by_name(ev.object, "text-remove", 0, static_cast<gint>(char_count(ev.old_text)),
                              ev.old_text.c_str());
      }
      if (!ev.new_text.empty()) {
        g_signal_emit_by_name(ev.object, "text-insert", 0, static_cast<gint>(char_count(ev.new_text)),
                              ev.new_text.c_str());
      }
      break;
    case Event::Type::Announce: g_signal_emit_by_name(ev.object, "announcement", ev.new_text.c_str()); break;
  }
}

class Syncer {
 public:
  explicit Syncer(AtkBridge::Impl& bridge) : b_(bridge) {}

  void run(const std::optional<AccessNode>& tree) {
    AtkObject* root = b_.root_accessible();
    std::vector<AtkObject*> children;
    if (tree) {
      for (const AccessNode& child : tree->children) fingerprint(child);
      b_.root_key = a11y::node_key(*tree, "", 0);
      if (atk_object_get_name(root) == nullptr || tree->label != b_.root.label) {
        atk_object_set_name(root, tree->label.c_str());
      }
      if (tree->description && tree->description != b_.root.description) {
        atk_object_set_description(root, tree->description->c_str());
      }
      b_.root = own_fields(*tree);
      children = place_children(*tree, b_.root_key, root);
    }
    diff_children(root, b_.root_children, children);
    b_.root_children = std::move(children);
    // Nodes that no longer exist: announced as removed by their old parents
    // above (with everything that was below them, unless placed anew this
    // sync); now they turn defunct and lose the bridge's reference.
    std::vector<AtkObject*> gone;
    while (!removed_.empty()) {
      AtkObject* o = removed_.back();
      removed_.pop_back();
      Entry& e = entry_of(o);
      if (e.bridge == nullptr || e.generation == b_.generation) continue;  // gone already, or moved
      removed_.insert(removed_.end(), e.children.begin(), e.children.end());
      if (const auto it = b_.objects.find(std::string_view(e.key)); it != b_.objects.end() && it->second == o) {
        b_.objects.erase(it);
      }
      e.bridge = nullptr;
      e.children.clear();
      gone.push_back(o);
    }
    for (const Event& ev : events_) emit(ev);
    for (AtkObject* o : gone) {
      atk_object_notify_state_change(o, ATK_STATE_DEFUNCT, TRUE);
      g_object_unref(o);
    }
    for (Event& ev : events_) {
      g_object_unref(ev.object);
      if (ev.child) g_object_unref(ev.child);
    }
  }

 private:
  static AccessNode own_fields(const AccessNode& node) {
    AccessNode copy;
    copy.id = node.id;
    copy.identity_only = node.identity_only;
    copy.role = node.role;
    copy.label = node.label;
    copy.description = node.description;
    copy.value = a11y::exposed_value(node);  // a password's is masked before any client can ask
    copy.bounds = node.bounds;
    copy.focused = node.focused;
    copy.selected = node.selected;
    copy.disabled = node.disabled;
    copy.checked = node.checked;
    copy.level = node.level;
    copy.position = node.position;
    copy.live = node.live;
    copy.text = node.text;
    return copy;
  }

  void add_event(Event ev) {
    g_object_ref(ev.object);
    if (ev.child) g_object_ref(ev.child);
    events_.push_back(std::move(ev));
  }

  // The objects of `parent`'s children, each made or updated.
  std::vector<AtkObject*> place_children(const AccessNode& parent, const std::string& parent_key, AtkObject* owner) {
    std::vector<AtkObject*> out;
    out.reserve(parent.children.size());
    for (std::size_t i = 0; i < parent.children.size(); ++i) {
      const AccessNode& child = parent.children[i];
      // The key of a node with an id is its id, borrowed; others are named by path.
      std::string path_key;
      if (!child.id) path_key = a11y::node_key(child, parent_key, i);
      const std::string_view key = child.id ? std::string_view(*child.id) : std::string_view(path_key);
      if (AtkObject* o = place(child, key, owner, static_cast<int>(out.size()))) {
        out.push_back(o);
      }
    }
    return out;
  }

  AtkObject* place(const AccessNode& node, std::string_view key, AtkObject* parent, int index) {
    const std::size_t at = cursor_++;
    const std::uint64_t print = prints_[at].hash;
    // The node's descendants, in pre-order right after it: passed over when
    // it is left out or unchanged.
    const auto skip_descendants = [&] { cursor_ = at + prints_[at].size; };
    const Kind kind = kind_of(node);
    auto it = b_.objects.find(key);
    // A repeated id would make two nodes share one object; the later one is
    // left out rather than corrupting the first.
    if (it != b_.objects.end() && entry_of(it->second).generation == b_.generation) {
      skip_descendants();
      return nullptr;
    }
    if (it != b_.objects.end() && entry_of(it->second).kind == kind && entry_of(it->second).subtree == print) {
      // Nothing changed in it or below it: its objects stay as they are.
      AtkObject* o = it->second;
      Entry& e = entry_of(o);
      e.generation = b_.generation;
      e.index = index;
      if (atk_object_get_parent(o) != parent) atk_object_set_parent(o, parent);
      skip_descendants();
      return o;
    }
    if (it != b_.objects.end() && entry_of(it->second).kind != kind) {
      // The node changed what it offers: a new object of the right type
      // stands for it (the old one is announced as removed by its parent;
      // what was below it is placed again below the new one, or goes).
      AtkObject* old = it->second;
      removed_.insert(removed_.end(), entry_of(old).children.begin(), entry_of(old).children.end());
      entry_of(old).bridge = nullptr;
      entry_of(old).children.clear();
      add_event({Event::Type::State, old, nullptr, 0, ATK_STATE_DEFUNCT, true, {}, {}});
      g_object_unref(old);
      b_.objects.erase(it);
      it = b_.objects.end();
    }
    AtkObject* o = nullptr;
    if (it == b_.objects.end()) {
      o = ATK_OBJECT(g_object_new(node_type(kind), nullptr));
      Entry& e = entry_of(o);
      e.bridge = &b_;
      e.key = key;
      e.kind = kind;
      e.node = own_fields(node);
      for (const ActionKind k : a11y::accepted_kinds(node).list()) {
        if (k != ActionKind::SetValue) e.actions.push_back(k);
      }
      // Through the class, not atk_object_set_*: a new object announces
      // itself once, as a child added, not by each of its fields.
      ATK_OBJECT_GET_CLASS(o)->set_role(o, atk_role_of(node.role));
      ATK_OBJECT_GET_CLASS(o)->set_parent(o, parent);
      atk_object_set_name(o, node.label.c_str());
      if (node.description) atk_object_set_description(o, node.description->c_str());
      if (node.live != a11y::Live::Off && !node.label.empty()) {
        add_event({Event::Type::Announce, o, nullptr, 0, ATK_STATE_INVALID, false, {}, node.label});
      }
      // A node that appears with the focus (a search field opened by a key)
      // takes it from the reader's point of view too.
      if (node.focused) add_event({Event::Type::State, o, nullptr, 0, ATK_STATE_FOCUSED, true, {}, {}});
      b_.objects.emplace(std::string(key), o);
    } else {
      o = it->second;
      update(o, node);
    }
    Entry& e = entry_of(o);
    e.generation = b_.generation;
    e.index = index;
    if (atk_object_get_parent(o) != parent) atk_object_set_parent(o, parent);
    std::vector<AtkObject*> children = place_children(node, e.key, o);
    diff_children(o, e.children, children);
    e.children = std::move(children);
    e.subtree = print;
    return o;
  }

  void update(AtkObject* o, const AccessNode& node) {
    Entry& e = entry_of(o);
    if (a11y::same_content(e.node, node)) return;
    const AccessNode old = std::move(e.node);
    e.node = own_fields(node);
    if (old.role != node.role) atk_object_set_role(o, atk_role_of(node.role));
    if (old.label != node.label) {
      atk_object_set_name(o, node.label.c_str());
      if (node.live != a11y::Live::Off) {
        add_event({Event::Type::Announce, o, nullptr, 0, ATK_STATE_INVALID, false, {}, node.label});
      }
    }
    if (old.description != node.description) atk_object_set_description(o, node.description.value_or("").c_str());
    const auto state = [&](bool was, bool is, AtkStateType type) {
      if (was != is) add_event({Event::Type::State, o, nullptr, 0, type, is, {}, {}});
    };
    state(!old.disabled, !node.disabled, ATK_STATE_ENABLED);
    state(!old.disabled, !node.disabled, ATK_STATE_SENSITIVE);
    state(old.selected, node.selected, ATK_STATE_SELECTED);
    state(old.checked == a11y::Checked::Yes, node.checked == a11y::Checked::Yes, ATK_STATE_CHECKED);
    state(old.focused, node.focused, ATK_STATE_FOCUSED);
    const std::string was_text = e.kind == Kind::Input ? old.value.value_or("") : (old.text ? old.text->text : "");
    const std::string& is_text = text_of(e);
    if ((e.kind == Kind::Input || e.kind == Kind::Page) && was_text != is_text) {
      add_event({Event::Type::TextReplaced, o, nullptr, 0, ATK_STATE_INVALID, false, was_text, is_text});
    }
  }

  // Announces what left and what joined `owner`'s children.
  void diff_children(AtkObject* owner, const std::vector<AtkObject*>& before, const std::vector<AtkObject*>& after) {
    if (before == after) return;
    std::unordered_map<AtkObject*, gint> now;
    for (std::size_t i = 0; i < after.size(); ++i) now.emplace(after[i], static_cast<gint>(i));
    std::unordered_map<AtkObject*, gint> then;
    for (std::size_t i = 0; i < before.size(); ++i) {
      then.emplace(before[i], static_cast<gint>(i));
      if (!now.contains(before[i])) {
        add_event({Event::Type::ChildRemoved, owner, before[i], static_cast<gint>(i), ATK_STATE_INVALID, false, {}, {}});
        removed_.push_back(before[i]);
      }
    }
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (!then.contains(after[i])) {
        add_event({Event::Type::ChildAdded, owner, after[i], static_cast<gint>(i), ATK_STATE_INVALID, false, {}, {}});
      }
    }
  }

  // Fingerprints of the tree below the root in pre-order, each node's
  // covering its own fields and its subtree (size: nodes in the subtree).
  // An object whose node has the fingerprint it had is passed over with its
  // whole subtree: after one change in a tree of thousands of nodes, a sync
  // touches the path to the change and the siblings along it.
  struct Print {
    std::uint64_t hash = 0;
    std::size_t size = 0;
  };
  std::uint64_t fingerprint(const AccessNode& node) {
    const std::size_t at = prints_.size();
    prints_.push_back({});
    std::uint64_t h = a11y::content_fingerprint(node);
    for (const AccessNode& child : node.children) h = (h ^ fingerprint(child)) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
    h ^= node.children.size();
    prints_[at] = {h, prints_.size() - at};
    return h;
  }

  AtkBridge::Impl& b_;
  std::vector<Event> events_;
  std::vector<Print> prints_;
  std::size_t cursor_ = 0;
  // Objects that left their parent this sync: gone unless placed elsewhere.
  std::vector<AtkObject*> removed_;
};

gboolean flush_actions(gpointer data) {
  auto* bridge = static_cast<AtkBridge::Impl*>(data);
  bridge->flush_id = 0;
  while (!bridge->pending.empty()) {
    const a11y::SemanticAction action = std::move(bridge->pending.front());
    bridge->pending.pop_front();
    bridge->host.perform(action);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void AtkBridge::Impl::sync() {
  if (!active || syncing) return;
  syncing = true;
  ++generation;
  Syncer(*this).run(host.tree());
  syncing = false;
}

void AtkBridge::Impl::queue(a11y::SemanticAction action) {
  pending.push_back(std::move(action));
  if (flush_id == 0) flush_id = g_idle_add(flush_actions, this);
}

GtkWidget* create_accessible_area() { return GTK_WIDGET(g_object_new(area_type(), nullptr)); }

AtkBridge::AtkBridge(GtkWidget* area, AtkBridgeHost host) : impl_(std::make_unique<Impl>()) {
  impl_->host = std::move(host);
  if (area) {
    g_object_ref(area);
    impl_->area = area;
    impl_->root_object = ATK_OBJECT(g_object_ref(gtk_widget_get_accessible(area)));
  } else {
    impl_->root_object = ATK_OBJECT(g_object_new(detached_root_type(), nullptr));
  }
  g_object_set_data(G_OBJECT(impl_->root_object), kBridgeKey, impl_.get());
}

AtkBridge::~AtkBridge() {
  if (impl_->flush_id) g_source_remove(impl_->flush_id);
  g_object_set_data(G_OBJECT(impl_->root_object), kBridgeKey, nullptr);
  for (auto& [key, o] : impl_->objects) {
    entry_of(o).bridge = nullptr;
    entry_of(o).children.clear();
    g_object_unref(o);
  }
  g_object_unref(impl_->root_object);
  if (impl_->area) g_object_unref(impl_->area);
}

void AtkBridge::sync() { impl_->sync(); }
bool AtkBridge::active() const { return impl_->active; }
void AtkBridge::activate() {
  impl_->active = true;
  impl_->sync();
}
AtkObject* AtkBridge::root() const { return impl_->root_object; }
std::size_t AtkBridge::object_count() const { return impl_->objects.size(); }

}  // namespace velyn_ui::backend
