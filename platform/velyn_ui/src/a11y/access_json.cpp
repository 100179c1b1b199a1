// The tree's JSON is written directly into one string: trees of ten thousand
// nodes are served on the UI thread, and building a document object per node
// first costs ten times as much as the writing.
#include "velyn_ui/a11y/access_json.h"

#include <glib.h>

#include <charconv>
#include <cmath>

#include "velyn_ui/a11y/semantic_action.h"

namespace velyn_ui::a11y {

namespace {

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void raw(std::string_view s) { out_.append(s); }
  void key(std::string_view name) {
    out_.push_back('"');
    out_.append(name);  // member names are plain ASCII
    out_.append("\":");
  }
  void text(std::string_view s) {
    if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) {
      escaped(s);
      return;
    }
    gchar* valid = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));  // U+FFFD for bad bytes
    escaped(valid);
    g_free(valid);
  }
  void optional_text(const std::optional<std::string>& s) {
    if (s) {
      text(*s);
    } else {
      raw("null");
    }
  }
  void boolean(bool b) { raw(b ? "true" : "false"); }
  void number(double v) {
    if (!std::isfinite(v)) {
      raw("null");
      return;
    }
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;  // shortest exact
    out_.append(buffer, end);
  }
  void number(std::uint64_t v) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    out_.append(buffer, end);
  }

 private:
  void escaped(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_.push_back('"');
    for (const char c : s) {
      switch (c) {
        case '"': out_.append("\\\""); break;
        case '\\': out_.append("\\\\"); break;
        case '\n': out_.append("\\n"); break;
        case '\r': out_.append("\\r"); break;
        case '\t': out_.append("\\t"); break;
        case '\b': out_.append("\\b"); break;
        case '\f': out_.append("\\f"); break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            out_.append("\\u00");
            out_.push_back(kHex[(c >> 4) & 0xf]);
            out_.push_back(kHex[c & 0xf]);
          } else {
            out_.push_back(c);
          }
      }
    }
    out_.push_back('"');
  }
  std::string& out_;
};

// Trees are as deep as the interface they describe (a handful of levels).
void write_node(Writer& w, const AccessNode& n) {
  w.raw("{");
  w.key("id");
  w.optional_text(n.id);
  w.raw(",");
  w.key("identity_only");
  w.boolean(n.identity_only);
  w.raw(",");
  w.key("role");
  w.text(role_name(n.role));
  w.raw(",");
  w.key("label");
  w.text(n.label);
  w.raw(",");
  w.key("description");
  w.optional_text(n.description);
  w.raw(",");
  w.key("value");
  w.optional_text(exposed_value(n));
  w.raw(",");
  w.key("bounds");
  if (const auto& b = n.bounds) {
    w.raw("{");
    w.key("x0");
    w.number(b->x0);
    w.raw(",");
    w.key("y0");
    w.number(b->y0);
    w.raw(",");
    w.key("x1");
    w.number(b->x1);
    w.raw(",");
    w.key("y1");
    w.number(b->y1);
    w.raw("}");
  } else {
    w.raw("null");
  }
  w.raw(",");
  w.key("focused");
  w.boolean(n.focused);
  w.raw(",");
  w.key("selected");
  w.boolean(n.selected);
  w.raw(",");
  w.key("disabled");
  w.boolean(n.disabled);
  w.raw(",");
  w.key("checked");
  if (n.checked == Checked::NotCheckable) {
    w.raw("null");
  } else {
    w.boolean(n.checked == Checked::Yes);
  }
  w.raw(",");
  w.key("level");
  if (n.level) {
    w.number(std::uint64_t(*n.level));
  } else {
    w.raw("null");
  }
  w.raw(",");
  w.key("position");
  if (n.position) {
    w.raw("{");
    w.key("position");
    w.number(n.position->position);
    w.raw(",");
    w.key("size");
    w.number(n.position->size);
    w.raw("}");
  } else {
    w.raw("null");
  }
  w.raw(",");
  w.key("live");
  w.text(live_name(n.live));
  w.raw(",");
  w.key("text");
  if (n.text) {
    w.text(n.text->text);
  } else {
    w.raw("null");
  }
  w.raw(",");
  w.key("actions");
  w.raw("[");
  bool first = true;
  for (const ActionKind k : accepted_kinds(n).list()) {
    if (!first) w.raw(",");
    first = false;
    w.text(action_kind_name(k));
  }
  w.raw("],");
  w.key("children");
  w.raw("[");
  for (std::size_t i = 0; i < n.children.size(); ++i) {
    if (i) w.raw(",");
    write_node(w, n.children[i]);
  }
  w.raw("]}");
}

}  // namespace

std::string to_json(const AccessNode& root) {
  std::string out;
  Writer w(out);
  write_node(w, root);
  return out;
}

}  // namespace velyn_ui::a11y
