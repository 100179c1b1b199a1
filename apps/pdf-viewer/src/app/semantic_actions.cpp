#include "app/semantic_actions.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "actions/action_json.h"
#include "actions/review_model.h"
#include "app/access_ids.h"
#include "app/executor.h"
#include "app/file_operations.h"
#include "app/file_review_flow.h"
#include "app/pdf_app.h"
#include "app/ui/restore_banner.h"
#include "app/search_run.h"
#include "app/ui/review_sidebar.h"
#include "app/ui/signature_pad.h"
#include "app_events/event_router.h"

namespace pdf_app {

namespace {

namespace pa = pdf_actions;
namespace id = access_id;
using velyn_ui::a11y::ActionKind;
using velyn_ui::a11y::SemanticAction;
using Op = pa::PdfOperation;

// One action with what carrying it out needs.
struct Call {
  PdfApp& app;
  const SemanticAction& action;
  docstore::Document& document;
  velyn_ui::FrameContext& ctx;
};

// What follows `prefix` in `text`; none when `text` does not start with it.
std::optional<std::string_view> after(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return std::nullopt;
  return text.substr(prefix.size());
}

// A decimal index: digits only, every one of them.
std::optional<std::size_t> parse_index(std::string_view digits) {
  std::size_t value = 0;
  const char* end = digits.data() + digits.size();
  if (digits.empty() || std::from_chars(digits.data(), end, value).ptr != end) return std::nullopt;
  return value;
}

// A record's id and the verb after its last ".".
struct Verbed {
  std::string_view record;
  std::string_view verb;
};
std::optional<Verbed> split_verb(std::string_view rest) {
  const auto dot = rest.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return Verbed{rest.substr(0, dot), rest.substr(dot + 1)};
}

void close_context_menu(PdfApp& app) {
  app.input.menu.close();
  app.input.menu_target.reset();
}

// Opens one of the sidebar's editors where it can be seen. An editor open on
// something else is committed first, as a click elsewhere commits it: one
// field has the keyboard and nothing typed is lost.
void open_editor(const Call& c, EditorKind kind, const std::string& target) {
  auto& editor = c.app.sidebar.editor;
  if (editor && (editor->kind != kind || editor->target != target)) commit_editor(c.app, c.document, c.ctx);
  if (kind == EditorKind::SignerName) {
    switch_tab(c.app, SidebarTab::Signatures);
    execute(c.app, command::ShowSidebar{});
  } else {
    reveal_in_sidebar(c.app, SidebarTab::Comments, target);
  }
  open_comment_editor(c.app, kind, target);
}

// Rule 2: an item of the page's context menu.
bool context_menu_item(const Call& c) {
  auto& in = c.app.input;
  if (!in.menu.is_open()) return false;
  const auto r = in.menu.perform_semantic_action(c.action);
  if (r.chosen && in.menu_target) {
    delete_menu_target(c.app, c.document, c.ctx, *std::exchange(in.menu_target, std::nullopt));
    in.menu.close();
    return true;
  }
  if (!in.menu.is_open()) in.menu_target.reset();
  return r.handled == velyn_ui::Handled::Yes;
}

// Rule 3: the search field takes the keyboard, or a new query.
bool search_input(const Call& c) {
  const auto kind = c.action.kind;
  if (!is_focusing(kind) && kind != ActionKind::SetValue) return false;
  if (c.app.sidebar.editor) commit_editor(c.app, c.document, c.ctx);
  if (kind == ActionKind::SetValue) {
    search_for(c.app, c.action.value, c.app.search.whole_word, c.app.search.case_sensitive);
    c.app.search.field.set_cursor_pos(c.app.search.field.text().size());
  } else {
    execute(c.app, Op::OpenSearch{});
  }
  return true;
}

// Rule 4: the signer's name.
bool signer(const Call& c) {
  const auto kind = c.action.kind;
  if (kind == ActionKind::SetValue) {
    if (c.app.sidebar.editor && c.app.sidebar.editor->kind != EditorKind::SignerName) {
      commit_editor(c.app, c.document, c.ctx);
    }
    c.app.signature_pad.signer = c.action.value;
    c.app.sidebar.editor.reset();  // reopened below on the new text
    open_editor(c, EditorKind::SignerName, {});
    return true;
  }
  if (!is_focusing(kind)) return false;
  // Focusing the field again keeps what is being typed in it.
  const auto& editor = c.app.sidebar.editor;
  if (!editor || editor->kind != EditorKind::SignerName) open_editor(c, EditorKind::SignerName, {});
  return true;
}

// The password prompt's field takes the keyboard or a new text (never
// submitted by itself), and its button opens the file with it.
bool password(const Call& c) {
  if (!password_prompt_shown(c.app)) return false;
  const auto kind = c.action.kind;
  if (c.action.target == id::kPasswordOpen) {
    if (!is_activating(kind)) return false;
    submit_password(c.app);
    return true;
  }
  if (kind == ActionKind::SetValue) {
    set_password_text(c.app, c.action.value);
  } else if (is_focusing(kind)) {
    c.app.password_prompt->field.set_focused(true);
  } else {
    return false;
  }
  c.app.search.field.set_focused(false);
  c.app.keyboard_focus.reset();
  return true;
}

// Rule 6: a page of the rail, by its plan entry's id.
bool page(const Call& c, std::string_view entry) {
  const auto& plan = c.app.plan;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (plan[i].id == entry) {
      execute(c.app, Op::GoToPage{i + 1});
      return true;
    }
  }
  // A position the plan holds no entry for is named "page-{m}" by the tree.
  if (const auto m = after(entry, "page-").and_then(parse_index)) {
    if (*m > plan.size() && *m <= c.app.page_count()) {
      execute(c.app, Op::GoToPage{*m});
      return true;
    }
  }
  return false;
}

// Rule 7: a search result by index, listed or not.
bool match(const Call& c, std::size_t j) {
  if (j >= search_result_count(c.app)) return false;
  c.app.search.current = j;
  execute(c.app, Op::GoToPage{search_result_page(c.app, j)});
  return true;
}

// Rule 8: an outline entry by index; one whose page was deleted leads nowhere.
bool outline(const Call& c, std::size_t e) {
  if (!c.app.doc || e >= c.app.doc->document.outline.size()) return false;
  const auto position = c.app.position_of_source_page(c.app.doc->document.outline[e].page);
  if (!position) return false;
  execute(c.app, Op::GoToPage{*position});
  return true;
}

// A link by its page's plan entry and its index there: followed as a click
// follows it. Ids of links no longer held name nothing.
bool link(const Call& c, std::string_view rest) {
  const auto colon = rest.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view entry = rest.substr(0, colon);
  const auto k = parse_index(rest.substr(colon + 1));
  const auto& plan = c.app.plan;
  const auto at = std::ranges::find_if(plan, [&](const auto& e) { return e.id == entry; });
  // Links act for the Select tool only, as clicks do.
  if (!k || at == plan.end() || c.app.tool != Tool::Select) return false;
  const auto held = c.app.page_links.find(static_cast<std::uint64_t>(at - plan.begin()) + 1);
  if (held == c.app.page_links.end() || !held->second || *k >= held->second->links.size()) return false;
  execute(c.app, command::FollowLink{held->second->links[*k]});
  return true;
}

// Rule 9: a tool by its shortcut digit.
bool tool(const Call& c, std::string_view digit) {
  const auto k = parse_index(digit);
  if (digit.size() != 1 || !k || *k < 1 || *k > kTools.size()) return false;
  execute(c.app, command::SetTool{kTools[*k - 1]});
  return true;
}

// Rule 11: a sidebar tab by name.
bool tab(const Call& c, std::string_view name) {
  for (std::size_t i = 0; i < std::size(id::kTabNames); ++i) {
    if (id::kTabNames[i] != name) continue;
    switch_tab(c.app, static_cast<SidebarTab>(i));  // a new tab starts at its top
    execute(c.app, command::ShowSidebar{});
    relayout(c.app);
    return true;
  }
  return false;
}

// Rule 12: the pad's Type/Draw switch.
bool signature_mode(const Call& c, std::string_view name) {
  if (name == id::kModeNames[0]) {
    set_signature_mode(c.app, SignatureMode::Type);
  } else if (name == id::kModeNames[1]) {
    set_signature_mode(c.app, SignatureMode::Draw);
  } else {
    return false;
  }
  return true;
}

const pa::Comment* find_comment(const PdfApp& app, std::string_view comment_id) {
  for (const auto& c : app.review.comments)
    if (c.id == comment_id) return &c;
  return nullptr;
}

bool is_selected_annotation(const PdfApp& app, const std::optional<std::string>& anno) {
  return anno && !app.selected_annotations.empty() && app.selected_annotations.front() == *anno;
}

// Rule 13: a comment thread and its four buttons.
bool comment(const Call& c, Verbed target) {
  auto& app = c.app;
  const pa::Comment* found = find_comment(app, target.record);
  if (!found) return false;
  const pa::Comment thread = *found;  // the review is read anew by a dispatch
  if (target.verb == id::kOpenVerb) {
    app.selected_annotations.clear();
    if (thread.anno) app.selected_annotations.push_back(*thread.anno);
    app.input.selected_signature.reset();  // one selection on the canvas at a time
    execute(app, Op::GoToPage{thread.page});
    return true;
  }
  if (target.verb == id::kEditVerb) {
    open_editor(c, EditorKind::CommentBody, thread.id);
    return true;
  }
  if (target.verb == id::kReplyVerb) {
    open_editor(c, EditorKind::Reply, thread.id);
    return true;
  }
  if (target.verb == id::kResolveVerb) {
    return execute(app, c.document, c.ctx, pa::PdfViewerAction::SetCommentResolved{thread.id, !thread.resolved});
  }
  if (target.verb == id::kDeleteVerb) {
    if (is_selected_annotation(app, thread.anno)) app.selected_annotations.clear();
    // An editor left on the deleted thread would take every key unseen.
    if (app.sidebar.editor && app.sidebar.editor->target == thread.id) app.sidebar.editor.reset();
    const bool done = execute(app, c.document, c.ctx, pa::PdfViewerAction::DeleteComment{thread.id});
    close_context_menu(app);
    return done;
  }
  return false;
}

// Rule 14: a placed signature and its delete button.
bool signature(const Call& c, Verbed target) {
  auto& app = c.app;
  const pa::Signature* found = nullptr;
  for (const auto& s : app.review.signatures)
    if (s.id == target.record) found = &s;
  if (!found) return false;
  const std::string sig_id = found->id;
  const std::uint64_t sig_page = found->page;
  if (target.verb == id::kOpenVerb) {
    app.input.selected_signature = sig_id;
    app.selected_annotations.clear();
    execute(app, Op::GoToPage{sig_page});
    return true;
  }
  if (target.verb == id::kDeleteVerb) {
    const bool done = execute(app, c.document, c.ctx, pa::PdfViewerAction::DeleteSignature{sig_id});
    if (app.input.selected_signature == sig_id) app.input.selected_signature.reset();
    close_context_menu(app);
    return done;
  }
  return false;
}

// Rule 15's operations: the host's road, with the host's answer.
bool apply(PdfApp& app, const Op& operation) {
  const auto encoded = pa::encode_operation(operation);
  if (!encoded) return false;
  return apply_operation(app, 2, pa::kOperationKind, encoded->json).kind == ApplyResult::Kind::Handled;
}

// Rule 15: the controls with plain ids.
bool plain(const Call& c) {
  auto& app = c.app;
  const std::string_view target = c.action.target;
  if (target == id::kOpen) {
    request_open_picker(app);
  } else if (target == id::kSave) {
    request_save_picker(app);
  } else if (target == id::kToggleRail) {
    execute(app, Op::ToggleRail{});
  } else if (target == id::kSearchOpen) {
    execute(app, Op::OpenSearch{});
  } else if (target == id::kWholeWord || target == id::kCaseSensitive) {
    bool& flag = target == id::kWholeWord ? app.search.whole_word : app.search.case_sensitive;
    flag = !flag;
    run_search(app);
  } else if (target == id::kFit) {
    execute(app, app.fit == FitMode::Width ? Op(Op::FitPage{}) : Op(Op::FitWidth{}));
  } else if (target == id::kSignatureUse) {
    execute(app, command::SetTool{Tool::Sign});
  } else if (target == id::kPreviousPage) {
    return apply(app, Op::PreviousPage{});
  } else if (target == id::kNextPage) {
    return apply(app, Op::NextPage{});
  } else if (target == id::kZoomIn) {
    return apply(app, Op::ZoomIn{});
  } else if (target == id::kZoomOut) {
    return apply(app, Op::ZoomOut{});
  } else if (target == id::kToggleSidebar) {
    return apply(app, Op::ToggleSidebar{});
  } else {
    return false;
  }
  return true;
}

bool carry_out(const Call& c) {
  auto& app = c.app;
  const std::string_view target = c.action.target;
  // 1. Nothing acts on a record the viewer is not bound to yet, nor while a
  // modal operation holds the input.
  if (app.waiting_for_record || app.input.input_blocked) return false;
  // 2–4. The menu's items and the two text fields.
  if (target.starts_with(velyn_ui::widget::ContextMenu::kItemIdPrefix)) return context_menu_item(c);
  if (target == id::kSearchInput) return search_input(c);
  if (target == id::kSigner) return signer(c);
  if (target == id::kPassword || target == id::kPasswordOpen) return password(c);
  // 5. Everything below is done by activating it.
  if (!is_activating(c.action.kind)) return false;
  if (const auto rest = after(target, id::kPagePrefix)) return page(c, *rest);
  // 7, 8. An index that is not a number names nothing.
  if (const auto rest = after(target, id::kMatchPrefix)) {
    if (const auto j = parse_index(*rest)) return match(c, *j);
  }
  if (const auto rest = after(target, id::kOutlinePrefix)) {
    if (const auto e = parse_index(*rest)) return outline(c, *e);
  }
  if (target == id::kLinkPromptOpen || target == id::kLinkPromptCancel) {
    if (!app.link_prompt) return false;
    if (target == id::kLinkPromptOpen) {
      execute(app, command::OpenPromptedLink{});
    } else {
      execute(app, command::DismissLinkPrompt{});
    }
    return true;
  }
  // A question on screen is answered first: the rest waits for it.
  if (app.link_prompt) return false;
  if (target == id::kReviewBannerRestore) return restore_carried_review(app, c.document, c.ctx);
  if (target == id::kReviewBannerDismiss) {
    if (!restore_banner_shown(app)) return false;
    dismiss_carried_review(app);
    return true;
  }
  if (const auto rest = after(target, id::kLinkPrefix)) return link(c, *rest);
  if (const auto rest = after(target, id::kToolPrefix)) return tool(c, *rest);
  if (const auto rest = after(target, id::kSwatchPrefix)) {
    choose_swatch(app, c.document, c.ctx, pa::parse_swatch(*rest));  // unknown names are yellow
    return true;
  }
  if (const auto rest = after(target, id::kTabPrefix)) return tab(c, *rest);
  if (const auto rest = after(target, id::kSignatureModePrefix)) return signature_mode(c, *rest);
  if (const auto rest = after(target, id::kCommentPrefix)) {
    const auto verbed = split_verb(*rest);
    return verbed && comment(c, *verbed);
  }
  if (const auto rest = after(target, id::kSignaturePrefix)) {
    const auto verbed = split_verb(*rest);
    return verbed && signature(c, *verbed);
  }
  return plain(c);
}

}  // namespace

bool perform_semantic_action(PdfApp& app, const SemanticAction& action, docstore::Document& document,
                             velyn_ui::FrameContext& ctx) {
  const bool handled = carry_out(Call{app, action, document, ctx});
  if (handled) app.redraw_requested = true;
  return handled;
}

bool PdfApp::perform_semantic_action(const SemanticAction& action, docstore::Document& document,
                                     velyn_ui::FrameContext& ctx) {
  return pdf_app::perform_semantic_action(*this, action, document, ctx);
}

}  // namespace pdf_app
