/*
 * Builds the accessibility tree of the viewer from the state of a PdfApp, reading it without
 * changing it. accessibility_tree picks one of two shapes: with a document loaded, a window
 * holding the toolbar, the page rail, the document content (title, canvas with the shown pages,
 * their text and review marks, the restore banner, search bar, sidebar and status), an open menu,
 * the link prompt and the password prompt; without one, the empty screen. Every control gets an id
 * from access_ids.h, so the semantic actions can find it again. Lists that can grow large are
 * built by moving nodes, never by copying them.
 */
#include "app/accessibility_tree.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "actions/review_model.h"
#include "app/access_ids.h"
#include "app/link_policy.h"
#include "app/ui/link_prompt.h"
#include "app/ui/restore_banner.h"
#include "app/file_review_flow.h"
#include "app/pdf_app.h"
#include "app/search_run.h"
#include "app/ui/empty_screen.h"
#include "app/ui/review_sidebar.h"
#include "app/ui/toolbar.h"

namespace pdf_app {

namespace {

namespace pa = pdf_actions;
using velyn_ui::a11y::AccessNode;
using velyn_ui::a11y::Live;
using velyn_ui::a11y::Role;
using velyn_ui::Rect;
using Nodes = std::vector<AccessNode>;

// Both the document tree and the empty tree use this label for their window node.
constexpr std::string_view kWindowLabel = "PDF Viewer";
constexpr std::string_view kCanvasDescription =
    "PDF page canvas. Arrow keys scroll; Page Up and Page Down change pages.";
// Indexed by the SidebarTab value, in the same order as access_id::kTabNames, which gives each
// tab's id.
constexpr std::string_view kTabLabels[] = {"Comments", "Contents", "Signatures"};  // by SidebarTab

// The nodes in order. An initializer list would copy every node (its
// elements are const); this moves them, which counts with thousands of rows.
template <class... N>
Nodes list_of(N&&... nodes) {
  // Reserving the exact count means the fold below, which pushes the arguments left to right,
  // never reallocates.
  Nodes out;
  out.reserve(sizeof...(nodes));
  (out.push_back(std::forward<N>(nodes)), ...);
  return out;
}

// Joins a prefix and a record's id with one allocation, e.g. ("pdf.page:", "p3") gives
// "pdf.page:p3".
std::string id_of(std::string_view prefix, std::string_view rest) {
  std::string out;
  out.reserve(prefix.size() + rest.size());
  out.append(prefix).append(rest);
  return out;
}

// A record's id with a verb: "pdf.comment:{id}.{verb}".
std::string verb_id(std::string_view prefix, std::string_view record, std::string_view verb) {
  // The extra byte reserved is for the dot: ("pdf.comment:", "c7", "edit") gives
  // "pdf.comment:c7.edit".
  std::string out;
  out.reserve(prefix.size() + record.size() + 1 + verb.size());
  out.append(prefix).append(record).append(".").append(verb);
  return out;
}

// False for an empty text or one made only of ASCII whitespace such as "  \n"; a comment like that
// is named "Empty comment" instead.
bool has_visible_text(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f\v") != std::string_view::npos;
}

// The page the viewer shows: the current page clamped to 1..max(n, 1).
std::uint64_t shown_page(const PdfApp& app) {
  // The inner max keeps the upper bound at least 1, because clamp needs low <= high: with no pages
  // the result is 1, and current page 9 of 5 gives 5.
  return std::clamp<std::uint64_t>(app.current_page, 1, std::max<std::uint64_t>(app.page_count(), 1));
}

AccessNode toolbar(const PdfApp& app, std::uint64_t p, std::uint64_t n) {
  // The layout is worked out again from the toolbar region, the scale and the tool on each build,
  // so the bounds match what is drawn now.
  const ToolbarLayout bar = compute_toolbar_layout(app.regions.toolbar, app.scale, app.tool);
  const auto button = [](std::string_view label, std::string_view id, const velyn_ui::Rect& r) {
    return AccessNode(Role::Button, std::string(label)).with_id(std::string(id)).with_bounds(r);
  };
  Nodes nodes;
  // Ten fixed controls: Open, Save, the two page buttons, Zoom out, Zoom in, Fit, Find and the two
  // panel toggles.
  nodes.reserve(10 + bar.tools.size() + bar.swatches.size());
  nodes.push_back(button("Open PDF", access_id::kOpen, bar.open));
  nodes.push_back(button("Save annotated PDF", access_id::kSave, bar.save));
  // The toolbar lays out no page buttons: the page bubble's chevrons do what
  // they do, so their zones are the bounds while the bubble shows them.
  const auto page_button = [](std::string_view label, std::string_view id, const velyn_ui::Rect& zone) {
    // These buttons never call with_bounds; a zone with no area leaves the node's bounds as they
    // were, not an empty rectangle.
    AccessNode node(Role::Button, std::string(label));
    node.id = std::string(id);
    if (zone.has_area()) node.bounds = zone;
    return node;
  };
  // Previous is disabled on page 1 and Next on the last page; with no pages p is 1 and n is 0, so
  // both are disabled.
  nodes.push_back(page_button("Previous page", access_id::kPreviousPage, app.bubble_left).with_disabled(p < 2));
  nodes.push_back(page_button("Next page", access_id::kNextPage, app.bubble_right).with_disabled(p >= n));
  nodes.push_back(button("Zoom out", access_id::kZoomOut, bar.zoom_out));
  nodes.push_back(button("Zoom in", access_id::kZoomIn, bar.zoom_in));
  nodes.push_back(button("Fit page or width", access_id::kFit, bar.fit));
  nodes.push_back(button("Find in document", access_id::kSearchOpen, bar.find));
  nodes.push_back(AccessNode(Role::ToggleButton, "Page thumbnails")
                      .with_id(std::string(access_id::kToggleRail))
                      .with_bounds(bar.thumbnails)
                      .with_checked(app.panels.thumbnails_open));
  nodes.push_back(AccessNode(Role::ToggleButton, "Review sidebar")
                      .with_id(std::string(access_id::kToggleSidebar))
                      .with_bounds(bar.sidebar)
                      .with_checked(app.panels.sidebar_open));
  for (const auto& [tool, rect] : bar.tools) {
    // The tool's enum value is 0-based and the shortcut is 1-based, so tool 0 gets id "pdf.tool:1"
    // and shortcut 1.
    const auto k = static_cast<std::size_t>(tool);
    nodes.push_back(AccessNode(Role::ToggleButton, std::string(tool_name(tool)))
                        .with_description(fmt::format("Annotation tool; shortcut {}", k + 1))
                        .with_id(fmt::format("{}{}", access_id::kToolPrefix, k + 1))
                        .with_bounds(rect)
                        .with_checked(tool == app.tool));
  }
  for (const auto& [swatch, rect] : bar.swatches) {
    // The label uses the swatch's display label, while the id uses its stored name, which the id
    // prefix promises.
    nodes.push_back(AccessNode(Role::RadioButton, fmt::format("{} annotation colour", pa::swatch_label(swatch)))
                        .with_id(id_of(access_id::kSwatchPrefix, pa::swatch_name(swatch)))
                        .with_bounds(rect)
                        .with_checked(swatch == app.swatch));
  }
  return AccessNode(Role::Toolbar, "Document tools")
      .with_identity(std::string(access_id::kToolbar))
      .with_children(std::move(nodes));
}

AccessNode pages(const PdfApp& app, std::uint64_t p, std::uint64_t n) {
  Nodes nodes;
  // With the rail closed or not given space, the Pages list is still present but has no items.
  if (app.panels.thumbnails_open && app.regions.rail.has_area()) {
    // Which pages carry markup, counted once for all thumbnails.
    std::vector<bool> marked(n + 1, false);
    for (const auto& a : app.review.annotations)
      if (a.page <= n) marked[a.page] = true;
    for (const auto& s : app.review.signatures)
      if (s.page <= n) marked[s.page] = true;
    for (const auto& thumb : app.rail.thumb_rects()) {
      // thumb.index is the 0-based slot and m the page number the user reads.
      const std::uint64_t m = thumb.index + 1;
      // An id built from the plan entry follows the page through moves; a slot beyond the plan
      // falls back to "pdf.page:page-{m}".
      std::string id = thumb.index < app.plan.size() ? id_of(access_id::kPagePrefix, app.plan[thumb.index].id)
                                                     : fmt::format("{}page-{}", access_id::kPagePrefix, m);
      nodes.push_back(AccessNode(Role::ListItem, fmt::format("Page {}", m))
                          .with_id(std::move(id))
                          .with_description(m <= n && marked[m] ? "Contains review markup" : "No review markup")
                          .with_bounds(thumb.rect)
                          .with_position(m, n)
                          .with_selected(m == p));
    }
  }
  return AccessNode(Role::List, "Pages").with_identity(std::string(access_id::kPages)).with_children(std::move(nodes));
}

AccessNode search_bar(const PdfApp& app) {
  // At most kMaxResultNodes results are listed, but each one's position and the count use the
  // total, so the tenth item still reads as "10 of 5000".
  const std::size_t count = search_result_count(app);
  const std::size_t listed = std::min(count, kMaxResultNodes);
  Nodes results;
  results.reserve(listed);
  for (std::size_t j = 0; j < listed; ++j) {
    results.push_back(AccessNode(Role::ListItem, fmt::format("Match {} on page {}", j + 1, search_result_page(app, j)))
                          .with_id(fmt::format("{}{}", access_id::kMatchPrefix, j))
                          .with_position(j + 1, count)
                          .with_selected(j == app.search.current));
  }
  AccessNode input = AccessNode(Role::TextInput, "Search PDF")
                         .with_id(std::string(access_id::kSearchInput))
                         .with_value(app.search.field.text())
                         .with_focused(app.search.field.focused());
  // The field is placed when the bar is drawn; a bar opened since has none yet.
  if (app.search.field_rect.has_area()) input.bounds = app.search.field_rect;
  // The count status is polite and live, so a change in the number of matches is announced without
  // interrupting.
  return AccessNode(Role::Group, "Find in document")
      .with_children(list_of(
          std::move(input),
          AccessNode(Role::ToggleButton, "Whole words")
              .with_id(std::string(access_id::kWholeWord))
              .with_checked(app.search.whole_word),
          AccessNode(Role::ToggleButton, "Match case")
              .with_id(std::string(access_id::kCaseSensitive))
              .with_checked(app.search.case_sensitive),
          AccessNode(Role::Status, fmt::format("{} matches", count))
              .with_identity(std::string(access_id::kSearchCount))
              .with_live(Live::Polite),
          AccessNode(Role::List, "Search results")
              .with_identity(std::string(access_id::kSearchResults))
              .with_children(std::move(results))));
}

Nodes comment_nodes(const PdfApp& app) {
  // Only the first selected annotation decides which comment is marked selected.
  const std::string* selected = app.selected_annotations.empty() ? nullptr : &app.selected_annotations.front();
  Nodes nodes;
  nodes.reserve(app.review.comments.size());
  for (const auto& c : app.review.comments) {
    const std::string_view prefix = access_id::kCommentPrefix;
    // A comment on an annotation is selected when that annotation is the first selected one; a
    // comment with no annotation is selected only while nothing is selected.
    const bool is_selected = c.anno ? (selected && *c.anno == *selected) : !selected;
    nodes.push_back(
        AccessNode(Role::ListItem, has_visible_text(c.body) ? c.body : std::string("Empty comment"))
            .with_description(fmt::format("{} on page {}; {} replies", c.author, c.page, c.replies.size()))
            .with_id(verb_id(prefix, c.id, access_id::kOpenVerb))
            .with_selected(is_selected)
            .with_children(list_of(
                AccessNode(Role::Button, "Edit comment").with_id(verb_id(prefix, c.id, access_id::kEditVerb)),
                AccessNode(Role::Button, "Reply").with_id(verb_id(prefix, c.id, access_id::kReplyVerb)),
                AccessNode(Role::ToggleButton, c.resolved ? "Reopen comment" : "Resolve comment")
                    .with_id(verb_id(prefix, c.id, access_id::kResolveVerb))
                    .with_checked(c.resolved),
                AccessNode(Role::Button, "Delete comment").with_id(verb_id(prefix, c.id, access_id::kDeleteVerb)))));
  }
  return nodes;
}

Nodes outline_nodes(const PdfApp& app, std::uint64_t p) {
  Nodes nodes;
  // Without an open document there is no outline, so the Contents panel stays empty.
  if (!app.doc) return nodes;
  const auto& outline = app.doc->document.outline;
  nodes.reserve(outline.size());
  for (std::size_t e = 0; e < outline.size(); ++e) {
    const auto& entry = outline[e];
    // Entries point at pages of the file; the page plan decides where each
    // shows now, and an entry whose page was deleted leads nowhere.
    const auto position = app.position_of_source_page(entry.page);
    AccessNode node = AccessNode(Role::TreeItem, entry.title)
                          .with_level(std::uint32_t(entry.level) + 1)
                          .with_id(fmt::format("{}{}", access_id::kOutlinePrefix, e))
                          .with_selected(position == p);
    if (position) node.value = fmt::format("Page {}", *position);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

Nodes signature_nodes(const PdfApp& app) {
  const auto& pad = app.signature_pad;
  // While its editor is open the field shows what is being typed.
  const auto& editor = app.sidebar.editor;
  // While the signer-name editor is open, the field's value is the text being typed; otherwise it
  // is the stored signer.
  const bool editing = editor && editor->kind == EditorKind::SignerName;
  Nodes nodes;
  // Four fixed controls (name, two modes, Use) come before one item per signature.
  nodes.reserve(4 + app.review.signatures.size());
  nodes.push_back(AccessNode(Role::TextInput, "Signer name")
                      .with_id(std::string(access_id::kSigner))
                      .with_value(editing ? editor->input.text() : pad.signer));
  nodes.push_back(AccessNode(Role::RadioButton, "Type signature")
                      .with_id(id_of(access_id::kSignatureModePrefix, access_id::kModeNames[0]))
                      .with_checked(pad.mode == SignatureMode::Type));
  nodes.push_back(AccessNode(Role::RadioButton, "Draw signature")
                      .with_id(id_of(access_id::kSignatureModePrefix, access_id::kModeNames[1]))
                      .with_checked(pad.mode == SignatureMode::Draw));
  nodes.push_back(AccessNode(Role::Button, "Use signature on page").with_id(std::string(access_id::kSignatureUse)));
  const std::string_view prefix = access_id::kSignaturePrefix;
  for (const auto& s : app.review.signatures) {
    nodes.push_back(AccessNode(Role::ListItem, fmt::format("Signature by {}", s.signer))
                        .with_description(fmt::format("Signed {} on page {}", s.date, s.page))
                        .with_id(verb_id(prefix, s.id, access_id::kOpenVerb))
                        .with_selected(app.input.selected_signature == s.id)
                        .with_children(list_of(AccessNode(Role::Button, "Delete signature")
                                                   .with_id(verb_id(prefix, s.id, access_id::kDeleteVerb)))));
  }
  return nodes;
}

AccessNode sidebar(const PdfApp& app, std::uint64_t p) {
  // The tab's enum value indexes both the labels and the tab nodes below.
  const auto current = static_cast<std::size_t>(app.sidebar.tab);
  const auto rects = tab_rects(app);
  Nodes tabs;
  // The loop stops at the shorter of the tab rectangles and the label table, so neither can be
  // read out of range.
  for (std::size_t i = 0; i < rects.size() && i < std::size(kTabLabels); ++i) {
    tabs.push_back(AccessNode(Role::Tab, std::string(kTabLabels[i]))
                       .with_id(id_of(access_id::kTabPrefix, access_id::kTabNames[i]))
                       .with_bounds(rects[i])
                       .with_selected(i == current));
  }
  Nodes panel;
  // Each of the three tabs fills the panel with its own nodes; the panel takes the current tab's
  // label.
  switch (app.sidebar.tab) {
    case SidebarTab::Comments: panel = comment_nodes(app); break;
    case SidebarTab::Contents: panel = outline_nodes(app, p); break;
    case SidebarTab::Signatures: panel = signature_nodes(app); break;
  }
  return AccessNode(Role::Group, "Review sidebar")
      .with_children(list_of(
          AccessNode(Role::TabList, "Review panels").with_children(std::move(tabs)),
          AccessNode(Role::TabPanel, std::string(kTabLabels[current])).with_children(std::move(panel))));
}

// The characters of `layer` whose centre lies in `r` (page points), in
// reading order: what a highlight covers, read out with it.
// A page's characters ordered by the height of their centres, so that the
// characters under a highlight are found by a search over its band rather
// than by looking at every character for every highlight.
class CharactersByHeight {
 public:
  // order_ holds the box indices 0..size-1, sorted by the height of each box's centre.
  explicit CharactersByHeight(const pdf::source::TextLayer& layer) : layer_(layer) {
    order_.resize(layer.boxes.size());
    for (std::uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
    std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) { return cy(a) < cy(b); });
  }

  // The text of the characters whose centres lie in the rectangle, in reading order.
  std::string covered(double x0, double y0, double x1, double y1) const {
    // A binary search finds the first box whose centre is at or below the top edge, and the scan
    // stops past the bottom edge, so only boxes in the band have their x tested. With a band from
    // 100 to 112 and centres 95, 106, 110 and 118, the scan starts at 106, takes 106 and 110, and
    // stops at 118.
    auto it = std::partition_point(order_.begin(), order_.end(), [&](std::uint32_t i) { return cy(i) < y0; });
    std::vector<std::uint32_t> inside;
    for (; it != order_.end() && cy(*it) <= y1; ++it) {
      const auto& b = layer_.boxes[*it];
      const double cx = b.x + b.width / 2;
      // A box whose byte offset is not inside the text is skipped, so the append below never
      // starts beyond the string.
      if (cx >= x0 && cx <= x1 && b.byte_offset < layer_.text.size()) inside.push_back(*it);
    }
    // Sorting the chosen indices restores the layer's own box order, which the output takes as
    // reading order.
    std::sort(inside.begin(), inside.end());
    std::string out;
    for (const std::uint32_t i : inside) {
      const std::size_t start = layer_.boxes[i].byte_offset;
      // The end moves over UTF-8 continuation bytes (10xxxxxx), so each character is copied whole:
      // "é" stored as 0xC3 0xA9 gives end = start + 2.
      std::size_t end = start + 1;
      while (end < layer_.text.size() && (static_cast<unsigned char>(layer_.text[end]) & 0xC0) == 0x80) ++end;
      out.append(layer_.text, start, end - start);
    }
    return out;
  }

 private:
  // The vertical centre of box i, the key of both the sort and the band search.
  double cy(std::uint32_t i) const { return layer_.boxes[i].y + layer_.boxes[i].height / 2; }
  // Held by reference: the layer has to outlive this object, which is made and dropped within one
  // page's markup.
  const pdf::source::TextLayer& layer_;
  std::vector<std::uint32_t> order_;
};

// The review's marks on the pages shown, gathered in one pass over the
// annotations, signatures and comments (a review may hold thousands of each;
// only a few pages are shown).
struct ShownMarks {
  std::map<std::uint64_t, std::vector<const pdf_actions::Annotation*>> annotations;  // by page
  std::map<std::uint64_t, std::vector<const pdf_actions::Signature*>> signatures;    // by page
  // Keys are views of the annotation ids in app.review, and they stay valid only while the review
  // is unchanged during the build.
  std::unordered_map<std::string_view, std::vector<const pdf_actions::Comment*>> threads;  // by annotation id

  // shown holds 0-based slots, while records store 1-based pages, hence page - 1; a record on page
  // 0 is never shown.
  ShownMarks(const PdfApp& app, const std::vector<std::uint64_t>& shown) {
    const auto is_shown = [&shown](std::uint64_t page) {
      // A linear search per record is enough because only a few pages are shown at once.
      return page >= 1 && std::find(shown.begin(), shown.end(), page - 1) != shown.end();
    };
    for (const auto& a : app.review.annotations) {
      if (!is_shown(a.page)) continue;
      annotations[a.page].push_back(&a);
      // Every shown annotation gets a thread, even an empty one, so that page_markup_nodes can
      // look it up with at().
      threads.try_emplace(a.id);
    }
    for (const auto& g : app.review.signatures) {
      if (is_shown(g.page)) signatures[g.page].push_back(&g);
    }
    for (const auto& c : app.review.comments) {
      if (!c.anno) continue;
      // Comments on annotations that are not shown find no thread and are skipped.
      if (const auto it = threads.find(*c.anno); it != threads.end()) it->second.push_back(&c);
    }
  }
};

// The comments on an annotation, as a screen reader reads them after it.
std::optional<std::string> thread_text(const std::vector<const pdf_actions::Comment*>& comments) {
  // Comments are joined by spaces, e.g. "R1 comments: Fix this (2 replies) R2 comments (resolved):
  // Done".
  std::string out;
  for (const auto* comment : comments) {
    const auto& c = *comment;
    if (!out.empty()) out += " ";
    out += fmt::format("{} comments{}: {}", c.author, c.resolved ? " (resolved)" : "", c.body);
    if (!c.replies.empty()) out += fmt::format(" ({} {})", c.replies.size(), c.replies.size() == 1 ? "reply" : "replies");
  }
  // No comments give no value, so the mark node carries none.
  if (out.empty()) return std::nullopt;
  return out;
}

// What lies on page `m`: each mark with its kind and colour (a highlight also
// with the text it covers) and the thread on it, then the signatures.
Nodes page_markup_nodes(const ShownMarks& marks, std::uint64_t m, const pdf::source::TextLayer* layer) {
  Nodes out;
  // The sorted characters are built at most once per page, and only when the page has an
  // annotation and its text layer has arrived.
  std::optional<CharactersByHeight> characters;  // made for the first mark that needs it
  const auto on_page = marks.annotations.find(m);
  // A page without annotations iterates an empty list and goes straight on to the signatures.
  for (const auto* annotation : on_page == marks.annotations.end() ? std::vector<const pdf_actions::Annotation*>()
                                                                    : on_page->second) {
    const auto& a = *annotation;
    if (layer != nullptr && !characters) characters.emplace(*layer);
    // The colour's display label is indexed by the stored colour value.
    const std::string colour(pdf_actions::kSwatchLabels[std::size_t(a.color)]);
    std::string label;
    if (const auto* h = std::get_if<pdf_actions::AnnoGeom::Highlight>(&a.geom.value)) {
      // The covered text comes from the highlight's rectangle x..x+w, y..y+h; without a text
      // layer, or with no characters inside, the label has only the colour and "highlight".
      const std::string text = characters ? characters->covered(h->x, h->y, h->x + h->w, h->y + h->h) : std::string();
      label = text.empty() ? fmt::format("{} highlight", colour) : fmt::format("{} highlight: {}", colour, text);
    } else if (std::holds_alternative<pdf_actions::AnnoGeom::Ink>(a.geom.value)) {
      label = fmt::format("{} ink drawing", colour);
    } else {
      label = fmt::format("{} note", colour);
    }
    AccessNode node = AccessNode(Role::ListItem, std::move(label))
                          .with_identity(id_of(access_id::kMarkPrefix, a.id))
                          .with_description(fmt::format("by {}", a.author));
    // at() finds an entry here because ShownMarks made a thread for every annotation it placed on
    // a shown page.
    if (auto thread = thread_text(marks.threads.at(a.id))) node = std::move(node).with_value(std::move(*thread));
    out.push_back(std::move(node));
  }
  const auto signed_here = marks.signatures.find(m);
  // A page without signatures returns just its annotation marks.
  if (signed_here == marks.signatures.end()) return out;
  for (const auto* signature : signed_here->second) {
    const auto& g = *signature;
    out.push_back(AccessNode(Role::ListItem, fmt::format("Signature by {}", g.signer))
                      .with_identity(id_of(access_id::kMarkPrefix, g.id))
                      .with_description(fmt::format("signed {}", g.date)));
  }
  return out;
}

// The links of page slot `i` (0-based) while the Select tool follows them,
// named by where they lead; activating one follows it as a click does.
Nodes link_nodes(const PdfApp& app, std::uint64_t i) {
  Nodes out;
  const auto held = app.page_links.find(i + 1);
  // Links are listed only with the Select tool, only once the links of page i + 1 are held and
  // loaded, and only for slots the plan covers, since their ids name the plan entry.
  if (app.tool != Tool::Select || held == app.page_links.end() || !held->second || i >= app.plan.size()) return out;
  const Rect page = app.page_rect(i);
  const double z = app.viewport.zoom();
  const auto& links = held->second->links;
  for (std::size_t k = 0; k < links.size(); ++k) {
    const auto& l = links[k];
    out.push_back(AccessNode(Role::Link, link_description(l))
                      .with_id(fmt::format("{}{}:{}", access_id::kLinkPrefix, app.plan[i].id, k))
                      .with_bounds({page.x0 + l.x * z, page.y0 + l.y * z, page.x0 + (l.x + l.width) * z,
                                    page.y0 + (l.y + l.height) * z}));
  }
  return out;
}

// The pages on the canvas, each with its text layer once it arrived, so that
// a screen reader can read a page aloud and follow it character by
// character, and the review's marks on it. Boxes go from page points to
// fractions of the page slot.
Nodes visible_page_nodes(const PdfApp& app) {
  Nodes out;
  // visible_pages gives 0-based slots; ShownMarks is built once for all of them.
  const std::vector<std::uint64_t> shown = app.visible_pages();
  const ShownMarks marks(app, shown);
  for (const std::uint64_t i : shown) {
    const std::uint64_t m = i + 1;
    // As in the rail, a slot the plan does not cover gets the fallback id
    // "pdf.page-view:page-{m}".
    std::string id = i < app.plan.size() ? id_of(access_id::kPageViewPrefix, app.plan[i].id)
                                         : fmt::format("{}page-{}", access_id::kPageViewPrefix, m);
    AccessNode page = AccessNode(Role::Page, fmt::format("Page {}", m))
                          .with_identity(std::move(id))
                          .with_bounds(app.page_rect(i));
    // Text layers are keyed by the 1-based page number.
    const auto layer = app.page_texts.find(m);
    // Text is attached only once the layer arrived and the page size is positive, since the sizes
    // divide every box.
    if (layer != app.page_texts.end() && layer->second && app.page_width > 0 && app.page_height > 0) {
      velyn_ui::a11y::AccessText text{layer->second->text, {}};
      text.boxes.reserve(layer->second->boxes.size());
      for (const auto& b : layer->second->boxes) {
        // Each box becomes fractions of the page: x = 306 on a 612-point-wide page gives 0.5. All
        // pages use the same page_width and page_height.
        text.boxes.push_back({b.x / app.page_width, b.y / app.page_height, (b.x + b.width) / app.page_width,
                              (b.y + b.height) / app.page_height});
      }
      page = std::move(page).with_text(std::move(text));
    }
    // The same lookup gives the layer from which highlights read their covered text.
    const pdf::source::TextLayer* text_layer =
        layer != app.page_texts.end() && layer->second ? layer->second.get() : nullptr;
    Nodes children;
    // The list of marks is added only when the page has any, and the children are set only when
    // marks or links exist.
    if (Nodes on_page = page_markup_nodes(marks, m, text_layer); !on_page.empty()) {
      children.push_back(
          AccessNode(Role::List, fmt::format("Review marks on page {}", m)).with_children(std::move(on_page)));
    }
    for (AccessNode& link : link_nodes(app, i)) children.push_back(std::move(link));
    if (!children.empty()) page = std::move(page).with_children(std::move(children));
    out.push_back(std::move(page));
  }
  return out;
}

AccessNode content(const PdfApp& app, std::uint64_t p, std::uint64_t n) {
  // An untitled document, or no document, gets the heading "PDF document".
  const std::string& title = app.doc ? app.doc->document.title : std::string();
  Nodes nodes;
  nodes.push_back(AccessNode(Role::Heading, title.empty() ? std::string("PDF document") : title));
  nodes.push_back(AccessNode(Role::Canvas, fmt::format("Page {} of {}", p, n))
                      .with_description(std::string(kCanvasDescription))
                      .with_value(fmt::format("Zoom {:.0f}%", app.viewport.zoom() * 100))
                      .with_bounds(app.regions.canvas)
                      .with_children(visible_page_nodes(app)));
  // The banner text comes from the review found in the file, and is built only while
  // restore_banner_shown holds.
  if (restore_banner_shown(app)) {
    const RestoreBannerLayout l = restore_banner_layout(app.regions.canvas);
    nodes.push_back(AccessNode(Role::Group, restore_banner_text(*app.file_review.found->carried))
                        .with_identity(std::string(access_id::kReviewBanner))
                        .with_bounds(l.bar)
                        .with_children(list_of(AccessNode(Role::Button, std::string(kDismissReviewLabel))
                                                   .with_id(std::string(access_id::kReviewBannerDismiss))
                                                   .with_bounds(l.dismiss),
                                               AccessNode(Role::Button, std::string(kRestoreReviewLabel))
                                                   .with_id(std::string(access_id::kReviewBannerRestore))
                                                   .with_bounds(l.restore))));
  }
  if (app.panels.search_open) nodes.push_back(search_bar(app));
  if (app.panels.sidebar_open) nodes.push_back(sidebar(app, p));
  // Only a status that is present and not empty is announced, politely.
  if (app.status && !app.status->empty()) {
    nodes.push_back(AccessNode(Role::Status, *app.status).with_live(Live::Polite));
  }
  return AccessNode(Role::Group, "Document")
      .with_identity(std::string(access_id::kContent))
      .with_children(std::move(nodes));
}

// The prompt's field shows as many bullets as it holds characters, as it
// draws them: the password itself never enters the tree.
Nodes password_nodes(const PdfApp& app) {
  Nodes nodes;
  // No prompt gives no nodes, so callers may append the result in any case.
  if (!password_prompt_shown(app)) return nodes;
  const auto& prompt = *app.password_prompt;
  const PasswordPromptLayout lay = password_prompt_layout(app.regions.canvas);
  nodes.push_back(AccessNode(Role::PasswordInput, std::string(kPasswordLabel))
                      .with_id(std::string(access_id::kPassword))
                      .with_description(fmt::format("Password of {}", std::filesystem::path(prompt.path).filename().string()))
                      .with_value(velyn_ui::a11y::concealed(prompt.field.text()))
                      .with_focused(prompt.field.focused())
                      .with_bounds(lay.field));
  nodes.push_back(AccessNode(Role::Button, std::string(kPasswordOpenLabel))
                      .with_id(std::string(access_id::kPasswordOpen))
                      .with_bounds(lay.open));
  // A wrong password is announced assertively, interrupting whatever is being read.
  if (prompt.refused) {
    nodes.push_back(AccessNode(Role::Status, std::string(kWrongPasswordText))
                        .with_identity(std::string(access_id::kPasswordRefused))
                        .with_live(Live::Assertive));
  }
  return nodes;
}

AccessNode document_tree(const PdfApp& app) {
  // n may be 0; shown_page still gives at least 1.
  const std::uint64_t n = app.page_count();
  const std::uint64_t p = shown_page(app);
  Nodes nodes;
  nodes.push_back(toolbar(app, p, n));
  nodes.push_back(pages(app, p, n));
  nodes.push_back(content(app, p, n));
  // A menu that is open but gives no node adds nothing.
  if (app.input.menu.is_open()) {
    if (auto menu = app.input.menu.accessibility()) nodes.push_back(std::move(*menu));
  }
  if (app.link_prompt) {
    const LinkPromptLayout l = link_prompt_layout(app.regions.canvas);
    nodes.push_back(AccessNode(Role::Dialog, std::string(kLinkPromptTitle))
                        .with_identity(std::string(access_id::kLinkPrompt))
                        .with_description(shown_address(*app.link_prompt))
                        .with_bounds(l.card)
                        .with_children(list_of(AccessNode(Role::Button, std::string(kLinkPromptCancel))
                                                   .with_id(std::string(access_id::kLinkPromptCancel))
                                                   .with_bounds(l.cancel),
                                               AccessNode(Role::Button, std::string(kLinkPromptOpen))
                                                   .with_id(std::string(access_id::kLinkPromptOpen))
                                                   .with_bounds(l.open))));
  }
  // The password prompt can also be listed over a loaded document, in its own group.
  if (password_prompt_shown(app)) {
    nodes.push_back(AccessNode(Role::Group, "This PDF needs a password").with_children(password_nodes(app)));
  }
  return AccessNode(Role::Window, std::string(kWindowLabel)).with_bounds(app.window).with_children(std::move(nodes));
}

AccessNode empty_tree(const PdfApp& app) {
  // The heading prefers "Opening PDF", then the password question, then "Open a PDF".
  const bool opening = app.pending_open.has_value();
  const bool asking = password_prompt_shown(app);
  Nodes nodes;
  nodes.push_back(AccessNode(Role::Heading, opening ? "Opening PDF" : asking ? "This PDF needs a password" : "Open a PDF")
                      .with_identity(std::string(access_id::kEmptyHeading)));
  // The body is the password fields while asking, otherwise the loading status while opening,
  // otherwise the Open button placed where the empty screen draws it.
  if (asking) {
    for (auto& node : password_nodes(app)) nodes.push_back(std::move(node));
  } else if (opening) {
    nodes.push_back(AccessNode(Role::Status, "Opening PDF")
                        .with_identity(std::string(access_id::kEmptyLoading))
                        .with_live(Live::Polite));
  } else {
    nodes.push_back(AccessNode(Role::Button, "Open PDF")
                        .with_id(std::string(access_id::kOpen))
                        .with_bounds(open_button_rect(app.regions.canvas)));
  }
  // An open error is added after any of the three bodies, assertively.
  if (app.open_error) {
    nodes.push_back(AccessNode(Role::Status, *app.open_error)
                        .with_identity(std::string(access_id::kEmptyError))
                        .with_live(Live::Assertive));
  }
  return AccessNode(Role::Window, std::string(kWindowLabel)).with_bounds(app.window).with_children(std::move(nodes));
}

}  // namespace

AccessNode accessibility_tree(const PdfApp& app) {
  // Which of the two trees is built depends only on document_loaded.
  return app.document_loaded ? document_tree(app) : empty_tree(app);
}

// This always yields a tree, either the document tree or the empty one.
std::optional<AccessNode> PdfApp::accessibility() const { return accessibility_tree(*this); }

}  // namespace pdf_app
