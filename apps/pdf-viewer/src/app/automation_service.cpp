/*
 * Serves automation calls on the UI thread once per frame. serve_automation appends the endpoint's
 * new requests to the waiting queue and serves them in order, stopping at the first one that needs
 * the shared document while that document is null; later requests stay queued behind it. State
 * questions are answered at once, both here and through the endpoint's immediate handler set by
 * start_automation. Opens, saves and searches that have not finished park their replies in the
 * service's operations and searches lists, and each frame polls those lists and answers the ones
 * that are done. A fingerprint of the visible state is then compared with the last one, so
 * Changed() fires only when something moved.
 */
#include "app/file_review_flow.h"
#include "app/ui/restore_banner.h"
#include "app/automation_service.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "actions/action_json.h"
#include "app/automation_interface.h"
#include "app/automation_json.h"
#include "app/file_operations.h"
#include "app/pdf_app.h"
#include "app/resource_context.h"
#include "app/search_run.h"
#include "velyn/fnv1a.h"
#include "velyn_actions/args.h"
#include "velyn_actions/resource_json.h"
#include "velyn_ui/a11y/access_json.h"

namespace pdf_app {

namespace ui_automation = velyn_ui::automation;
using ui_automation::Reply;
using ui_automation::Request;
namespace error = automation::error;

namespace {

// The argument of "save-as" naming the form of the copy (save_form.h).
constexpr std::string_view kSaveFormArgument = "form";

// The high half of the operation identifiers this endpoint gives the host.
constexpr std::uint64_t kEndpointOperations = 0x6175746f6d617465ull;  // "automate"

// Maps the fit mode to the name State() reports; the return after the switch covers a value
// outside the listed enumerators.
std::string_view fit_name(FitMode fit) {
  switch (fit) {
    case FitMode::Page: return "page";
    case FitMode::Width: return "width";
    case FitMode::Free: return "none";
  }
  return "none";
}

std::string lower(std::string_view s) {
  std::string out(s);
  // Converts to unsigned char before std::tolower, because passing a negative char (a byte above
  // 0x7F) to it is undefined behaviour.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Builds the State() report from the viewer as it stands. Page count and current page read 0 while
// no document is loaded, even if a document object exists.
automation::StateReport state_of(const PdfApp& app) {
  automation::StateReport s;
  s.document_loaded = app.document_loaded;
  s.opening = app.pending_open.has_value();
  if (app.doc) {
    s.display_name = app.doc->document.title.empty() ? app.doc->file_name : app.doc->document.title;
    s.path = app.doc->path;
  }
  s.page_count = app.document_loaded ? app.page_count() : 0;
  s.current_page = app.document_loaded ? app.current_page : 0;
  s.zoom = app.viewport.zoom();
  s.fit = fit_name(app.fit);
  s.tool = lower(kToolNames[std::size_t(app.tool)]);
  s.swatch = pdf_actions::kSwatchNames[std::size_t(app.swatch)];
  s.sidebar = app.panels.sidebar_open;
  s.rail = app.panels.thumbnails_open;
  s.search_bar = app.panels.search_open;
  s.query = app.search.field.text();
  s.whole_word = app.search.whole_word;
  s.case_sensitive = app.search.case_sensitive;
  s.match_count = search_result_count(app);
  // One-based and clamped to the last match. With 5 matches and search.current at 7, it reports 5;
  // with no matches it keeps its default.
  if (s.match_count > 0) s.current_match = std::min<std::uint64_t>(app.search.current, s.match_count - 1) + 1;
  s.search_complete = search_settled(app);
  s.status = app.status;
  s.link_prompt = app.link_prompt;
  // The banner text is read only when restore_banner_shown reports the banner is up, and only then
  // is found->carried dereferenced.
  if (restore_banner_shown(app)) s.review_banner = restore_banner_text(*app.file_review.found->carried);
  s.open_error = app.open_error;
  s.password_needed = password_prompt_shown(app);
  // Through the short-circuit, refused is read only while the prompt is shown.
  s.password_refused = s.password_needed && app.password_prompt->refused;
  // "none" without a record, "waiting" while a record exists but the viewer still waits for it,
  // otherwise "bound".
  s.record = !app.record ? "none" : app.waiting_for_record ? "waiting" : "bound";
  s.sync = app.team_sync;
  s.frame = app.frames_drawn;
  s.annotations = app.review.annotations.size();
  s.comments = app.review.comments.size();
  s.signatures = app.review.signatures.size();
  return s;
}

// A cheap summary of everything State() reports but the frame counter, so
// that Changed() fires when, and only when, something a client sees moved.
std::uint64_t fingerprint(const PdfApp& app) {
  // Generations stand in for the plan and review contents, so an edit that bumps a generation
  // changes the fingerprint without hashing every item. Zoom is hashed by its bit pattern, so any
  // change of the double counts.
  velyn::Fnv1a h;
  for (const std::uint64_t v :
       {std::uint64_t(app.document_loaded), std::uint64_t(app.pending_open.has_value()), app.plan_generation,
        app.review_generation, app.current_page, std::bit_cast<std::uint64_t>(app.viewport.zoom()),
        std::uint64_t(app.fit), std::uint64_t(app.tool), std::uint64_t(app.swatch),
        std::uint64_t(app.panels.sidebar_open), std::uint64_t(app.panels.thumbnails_open),
        std::uint64_t(app.panels.search_open), std::uint64_t(app.search.whole_word),
        std::uint64_t(app.search.case_sensitive), std::uint64_t(app.search.current),
        std::uint64_t(search_result_count(app)), std::uint64_t(app.waiting_for_record),
        std::uint64_t(password_prompt_shown(app)),
        std::uint64_t(password_prompt_shown(app) && app.password_prompt->refused),
        std::uint64_t(restore_banner_shown(app))}) {
    h.add_number(v);
  }
  // Texts with their lengths, so that one text's end cannot pass for the next's start.
  // Views of the texts themselves: `optional ? *optional : ""` would be a
  // temporary string, gone before the loop reads it.
  const auto view = [](const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : std::string_view();
  };
  for (const std::string_view text : {std::string_view(app.search.field.text()), view(app.status),
                                      view(app.open_error), view(app.link_prompt), view(app.team_sync),
                                      app.doc ? std::string_view(app.doc->path) : std::string_view()}) {
    // The length goes before each text. For example, "ab" then "c" feeds 2,"ab",1,"c", while "a"
    // then "bc" feeds 1,"a",2,"bc", so the two hash differently.
    h.add_number(text.size()).add(text);
  }
  return h.value();
}

// Answers with the full match count but lists at most kSearchAnswerMatches matches, each with its
// index and page.
void answer_search(PdfApp& app, Reply& reply) {
  const std::size_t count = search_result_count(app);
  std::vector<automation::SearchMatchReport> matches;
  for (std::size_t i = 0; i < std::min(count, automation::kSearchAnswerMatches); ++i) {
    matches.push_back({i, search_result_page(app, i)});
  }
  reply.ok(automation::search_json(app.search.field.text(), app.search.whole_word, app.search.case_sensitive, count,
                                   matches));
}

// Runs an operation as the host would; Open and SaveAs answer when they end.
// Undo and Redo change the shared document: without it (the viewer waits for
// its record) they wait, and false says so.
bool run_operation(PdfApp& app, AutomationService& service, std::string_view payload, Reply& reply,
                   docstore::Document* document, velyn_ui::FrameContext& ctx) {
  // The payload is decoded here only to learn its kind. A payload that does not decode is answered
  // as a bad payload and never waits.
  auto operation = pdf_actions::decode_operation(payload);
  if (!operation) {
    reply.fail(error::kBadPayload, operation.error().message);
    return true;
  }
  const bool undo = std::holds_alternative<pdf_actions::PdfOperation::Undo>(operation->value);
  if (undo || std::holds_alternative<pdf_actions::PdfOperation::Redo>(operation->value)) {
    if (!app.document_loaded) {
      reply.fail(error::kNoDocument, "no document is open");
      return true;
    }
    // This check comes after the document check. Without a loaded document, undo or redo is
    // refused at once; without the shared document it stays queued, and false stops the serving
    // loop.
    if (!document) return false;
    if (app.step_history(*document, ctx, undo ? pdf_actions::HistoryStep::Undo : pdf_actions::HistoryStep::Redo)) {
      reply.ok(automation::outcome_json("completed"));
    } else {
      // The app's status text, when one is set, explains the failure.
      reply.fail(error::kFailed, app.status.value_or("the change could not be applied"));
    }
    return true;
  }
  const bool is_open = std::holds_alternative<pdf_actions::PdfOperation::Open>(operation->value);
  const bool is_save = std::holds_alternative<pdf_actions::PdfOperation::SaveAs>(operation->value);
  if (!is_open && !is_save) {
    // Every other kind is applied in this frame and answered directly as completed or failed.
    const ApplyResult applied = apply_operation(app, 1, pdf_actions::kOperationKind, payload);
    if (applied.kind == ApplyResult::Kind::Failed) {
      reply.fail(error::kFailed, applied.message);
    } else {
      reply.ok(automation::outcome_json("completed"));
    }
    return true;
  }
  // The counter is incremented before use, so the first open or save gets low half 1, and each
  // later one a fresh id under the same high half.
  const OperationId id{kEndpointOperations, ++service.operations_started};
  const std::string name = is_open ? "open" : "save-as";
  const StartResult started = start_operation(app, id, 1, pdf_actions::kOperationKind, payload);
  switch (started.kind) {
    case StartResult::Kind::Pending:
      // The reply moves into the pending list, and finish_operations answers it once
      // poll_operation returns a result.
      service.operations.push_back({id, name, std::move(reply)});
      return true;
    case StartResult::Kind::Completed:
      reply.ok(automation::outcome_json("completed", name));
      return true;
    case StartResult::Kind::Failed:
    // NotHandled is answered the same way as Failed.
    case StartResult::Kind::NotHandled:
      reply.fail(error::kFailed, started.message);
      return true;
  }
  return true;
}

// Needs a text query and two flags at argument positions 0, 1 and 2. A search that settles at once
// is answered now; otherwise the reply waits under the current search key.
void run_search_request(PdfApp& app, AutomationService& service, Request& request) {
  const auto* query = request.arg<std::string>(0);
  const auto* whole_word = request.arg<bool>(1);
  const auto* case_sensitive = request.arg<bool>(2);
  if (!query || !whole_word || !case_sensitive) {
    request.reply.fail(error::kBadPayload, "Search takes a query and two flags");
    return;
  }
  if (!app.document_loaded) {
    request.reply.fail(error::kNoDocument, "no document is open");
    return;
  }
  search_for(app, *query, *whole_word, *case_sensitive);
  if (search_settled(app)) {
    answer_search(app, request.reply);
  } else {
    // The key lets finish_searches tell whether a later search replaced this one.
    service.searches.push_back({app.search.key, std::move(request.reply)});
  }
}

// On failure it answers the request itself and returns nullopt, so callers only need to return. A
// missing argument and an address that resolves to nothing are both handled here.
std::optional<velyn_actions::Resource> resolve(const PdfApp& app, Request& request) {
  const auto* address = request.arg<std::string>(0);
  if (!address) {
    request.reply.fail(error::kBadPayload, "a resource address is needed");
    return std::nullopt;
  }
  const auto context = resource_context(app);
  // Without a resource context nothing resolves, and the address is reported as not found.
  auto resource = context ? pdf_actions::resolve_resource(*context, *address) : std::nullopt;
  if (!resource) request.reply.fail(error::kNotFound, fmt::format("no resource has the address \"{}\"", *address));
  return resource;
}

// "save-as" takes the form of the copy beside its path: the argument "form"
// goes into the SaveAs operation it derived, where an unknown one is refused.
velyn::Result<velyn_actions::EncodedAction> with_save_form(velyn_actions::EncodedAction encoded,
                                                           const velyn_actions::ActionArgs& args) {
  // The action passes through unchanged when there is no form argument, when it is not an
  // operation, or when the operation is not SaveAs. Only a SaveAs is given the form and
  // re-encoded.
  const auto form = args.text(kSaveFormArgument);
  if (!form || encoded.kind != pdf_actions::kOperationKind) return encoded;
  auto operation = pdf_actions::decode_operation(encoded.json);
  if (!operation) return velyn::fail(operation.error().text());
  auto* save = std::get_if<pdf_actions::PdfOperation::SaveAs>(&operation->value);
  if (!save) return encoded;
  save->form = std::string(*form);
  auto again = pdf_actions::encode_operation(*operation);
  if (!again) return velyn::fail(again.error().text());
  return *std::move(again);
}

// Invokes an action of a resource: the same operation or review change the
// interface makes. False when it must wait for the bound document.
bool invoke(PdfApp& app, AutomationService& service, Request& request, docstore::Document* document,
            velyn_ui::FrameContext& ctx) {
  // The document is checked before resolving, so even a request naming an unknown resource waits
  // in the queue until the viewer is bound.
  if (!document) return false;
  const auto resource = resolve(app, request);
  if (!resource) return true;
  const auto* action_id = request.arg<std::string>(1);
  const auto* named = request.arg<ui_automation::TextMap>(2);
  // A missing action id and an unknown one give the same error; a missing id shows as an empty
  // name.
  const auto* spec = action_id ? resource->find_action(*action_id) : nullptr;
  if (!spec) {
    request.reply.fail(error::kUnknownAction, fmt::format("{} has no action \"{}\"", resource->address,
                                                           action_id ? *action_id : std::string()));
    return true;
  }
  velyn_actions::ActionArgs args;
  if (named) {
    // Every named argument is passed on as text.
    for (const auto& [name, value] : *named) args.with_text(name, value);
  }
  auto encoded = velyn_actions::invocation(*spec, args);
  if (encoded) {
    // The form is folded in only after a successful invocation; a failed one keeps its error for
    // the report below.
    auto formed = with_save_form(*std::move(encoded), args);
    if (!formed) {
      request.reply.fail(error::kBadPayload, formed.error().message);
      return true;
    }
    encoded = *std::move(formed);
  }
  if (!encoded) {
    const auto& e = encoded.error();
    // An unavailable action reports its message with the reason in parentheses; any other
    // invocation error counts as a bad payload.
    if (e.kind == velyn_actions::InvocationErrorKind::Unavailable) {
      request.reply.fail(error::kUnavailable, fmt::format("{} ({})", e.message, e.reason));
    } else {
      request.reply.fail(error::kBadPayload, e.message);
    }
    return true;
  }
  // Operation-kind invocations take the same path as the Operation method, so a pending open or
  // save and a waiting undo or redo behave the same from both.
  if (encoded->kind == pdf_actions::kOperationKind) return run_operation(app, service, encoded->json, request.reply, document, ctx);
  // Any other kind is decoded as an action and dispatched on the shared document.
  auto action = pdf_actions::decode_action(encoded->json);
  if (!action) {
    request.reply.fail(error::kBadPayload, action.error().text());
  } else if (!app.dispatch_action(*document, ctx, *action)) {
    request.reply.fail(error::kFailed, app.last_dispatch_error.value_or("the change could not be applied"));
  } else {
    request.reply.ok(automation::outcome_json("completed"));
  }
  return true;
}

// Performs a semantic action on a node of the accessibility tree, as
// assistive technology does; answers whether the viewer handled it. False
// when it must wait for the bound document.
bool perform_semantic(PdfApp& app, Request& request, docstore::Document* document, velyn_ui::FrameContext& ctx) {
  if (!document) return false;
  const auto* id = request.arg<std::string>(0);
  const auto* kind_name = request.arg<std::string>(1);
  const auto* value = request.arg<std::string>(2);
  if (!id || !kind_name || !value) {
    request.reply.fail(error::kBadPayload, "PerformSemanticAction takes a node id, a kind and a value");
    return true;
  }
  const auto kind = velyn_ui::a11y::parse_action_kind(*kind_name);
  if (!kind) {
    std::string kinds;
    // For an unknown kind, the error lists every kind name, comma-separated, by walking the
    // indices from 0 to kActionKindCount - 1.
    for (std::size_t i = 0; i < velyn_ui::a11y::kActionKindCount; ++i) {
      kinds += fmt::format("{}{}", i ? ", " : "", velyn_ui::a11y::action_kind_name(velyn_ui::a11y::ActionKind(i)));
    }
    request.reply.fail(error::kBadPayload,
                       fmt::format("no semantic action is called \"{}\" (kinds: {})", *kind_name, kinds));
    return true;
  }
  // The reply carries whatever perform_semantic_action returns.
  request.reply.ok(app.perform_semantic_action({*id, *kind, *value}, *document, ctx));
  return true;
}

// Questions about the viewer's state need no frame: they are answered as
// they arrive, from the state the last frame showed.
bool answer_at_once(const PdfApp& app, Request& request) {
  // Returns false for any method it does not know, so the caller can pass it on. Resolve counts as
  // handled even when it fails, since resolve has already answered.
  if (request.method == "State") {
    request.reply.ok(automation::state_json(state_of(app)));
  } else if (request.method == "ResourceTree") {
    const auto context = resource_context(app);
    // Gives "[]" when there is no resource context and "null" when there is no accessibility tree.
    request.reply.ok(context ? velyn_actions::to_json(pdf_actions::resource_tree(*context)) : "[]");
  } else if (request.method == "AccessibilityTree") {
    const auto tree = app.accessibility();
    request.reply.ok(tree ? velyn_ui::a11y::to_json(*tree) : "null");
  } else if (request.method == "Resolve") {
    if (const auto resource = resolve(app, request)) request.reply.ok(velyn_actions::to_json(*resource));
  } else {
    return false;
  }
  return true;
}

// Serves one request; false when it must wait for the bound document.
bool serve(PdfApp& app, AutomationService& service, Request& request, docstore::Document* document,
           velyn_ui::FrameContext& ctx) {
  if (answer_at_once(app, request)) return true;
  if (request.method == "Invoke") {
    return invoke(app, service, request, document, ctx);
  } else if (request.method == "PerformSemanticAction") {
    return perform_semantic(app, request, document, ctx);
  } else if (request.method == "Operation") {
    const auto* payload = request.arg<std::string>(0);
    if (!payload) {
      request.reply.fail(error::kBadPayload, "Operation takes the operation's JSON text");
    } else {
      // Only this branch, Invoke and PerformSemanticAction can return false; every other path
      // answers and returns true.
      return run_operation(app, service, *payload, request.reply, document, ctx);
    }
  } else if (request.method == "Search") {
    run_search_request(app, service, request);
  } else {
    request.reply.fail(error::kUnknownMethod, fmt::format("unknown method {}", request.method));
  }
  return true;
}

void finish_operations(PdfApp& app, AutomationService& service) {
  // Each pending open or save is polled. An empty result keeps the entry for a later frame; any
  // result answers the reply, emits OperationFinished with the outcome JSON while an endpoint
  // exists, and erases the entry.
  std::erase_if(service.operations, [&](AutomationService::PendingOperation& op) {
    const auto result = poll_operation(app, op.id, false);
    if (!result) return false;
    std::string outcome;
    switch (result->kind) {
      case CollectResult::Kind::Completed:
        outcome = automation::outcome_json("completed", op.name);
        op.reply.ok(outcome);
        break;
      case CollectResult::Kind::Cancelled:
        outcome = automation::outcome_json("cancelled", op.name, result->message);
        op.reply.fail(error::kCancelled, result->message);
        break;
      case CollectResult::Kind::Failed:
        outcome = automation::outcome_json("failed", op.name, result->message);
        op.reply.fail(error::kFailed, result->message);
        break;
    }
    if (service.endpoint) service.endpoint->emit("OperationFinished", outcome);
    return true;
  });
}

void finish_searches(PdfApp& app, AutomationService& service) {
  std::erase_if(service.searches, [&](AutomationService::PendingSearch& search) {
    // A reply waiting for a different key from the current search is cancelled at once, whether or
    // not the current search has settled.
    if (search.key != app.search.key) {
      search.reply.fail(error::kCancelled, "the search was replaced before it completed");
      return true;
    }
    if (!search_settled(app)) return false;
    answer_search(app, search.reply);
    return true;
  });
}

}  // namespace

velyn::Result<void> start_automation(PdfApp& app, std::optional<std::string> bus_address) {
  // The bus name ends with the process id, so each running viewer is registered under its own
  // name.
  ui_automation::EndpointNames names{fmt::format("{}{}", automation::kBusNamePrefix, ::getpid()),
                                     std::string(automation::kObjectPath), std::string(automation::kInterface),
                                     std::string(automation::kErrorPrefix)};
  auto endpoint = ui_automation::Endpoint::start(std::move(names), automation::kIntrospectionXml, std::move(bus_address));
  // On failure app.automation stays null, and serve_automation returns at its first check.
  if (!endpoint) return std::unexpected(endpoint.error());
  app.automation = std::make_unique<AutomationService>();
  app.automation->endpoint = std::move(*endpoint);
  // The viewer outlives its endpoint (it owns it), so the handler may hold it.
  app.automation->endpoint->set_immediate([&app](Request& request) { return answer_at_once(app, request); });
  return {};
}

void serve_automation(PdfApp& app, docstore::Document* document, velyn_ui::FrameContext& ctx) {
  if (!app.automation) return;
  auto& service = *app.automation;
  if (service.endpoint) {
    // New requests go after those still waiting, so arrival order is kept.
    for (auto& request : service.endpoint->take_requests()) service.waiting.push_back(std::move(request));
  }
  while (!service.waiting.empty()) {
    // A false from serve leaves that request at the front and stops the loop, so no later request
    // overtakes it; it is tried again next frame.
    if (!serve(app, service, service.waiting.front(), document, ctx)) break;
    service.waiting.pop_front();
  }
  finish_operations(app, service);
  finish_searches(app, service);
  const std::uint64_t now = fingerprint(app);
  // reported starts empty, so the first frame only records the fingerprint. Changed() is emitted
  // only for a change seen after that.
  if (service.reported != now) {
    if (service.reported && service.endpoint) service.endpoint->emit("Changed");
    service.reported = now;
  }
}

}  // namespace pdf_app
