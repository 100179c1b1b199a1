/*
 * Drives one shared review document from a test process by turning random viewer actions into
 * encoded actions and passing them through an ActionHost, whose sink persists each change to the
 * record set. open binds the peer to its record, polls once and seeds the page plan if it is still
 * empty, so act can assume a plan exists in most cases. Every act reads the current plan,
 * annotations and comments and then dispatches exactly one action, falling back to a fixed marker
 * when the chosen edit has no target. mark_done and peers_done share the root "peers-done" map,
 * and digest sums up the replica as one line so that processes can compare what they hold.
 */
#include "review_peer.h"

#include <fmt/format.h>

#include <set>

#include "actions/action_json.h"
#include "actions/page_plan.h"
#include "actions/review_store.h"
#include "app/launch.h"
#include "velyn/try.h"

namespace pdf_app::team_test {
namespace {

using pdf_actions::PdfViewerAction;
constexpr std::string_view kPeersDone = "peers-done";
constexpr const char* kColors[] = {"yellow", "green", "pink", "blue", "purple"};

std::string hex_of(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (auto b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

}  // namespace

ReviewPeer::ReviewPeer(velyn_ui::record::RecordSet set, std::string name, std::uint64_t seed)
    : set_(std::move(set)), name_(std::move(name)), rng_(seed) {}

velyn::Result<std::unique_ptr<ReviewPeer>> ReviewPeer::open(velyn_ui::record::RecordSet set,
                                                            const velyn_ui::record::Record& record, std::string name,
                                                            std::uint64_t seed) {
  // The constructor is private, so make_unique cannot reach it and plain new is used.
  std::unique_ptr<ReviewPeer> peer(new ReviewPeer(std::move(set), std::move(name), seed));
  peer->doc_ = &VELYN_TRY(peer->set_.document_for(record)).get();
  peer->registry_ = VELYN_TRY(make_action_registry());
  auto* p = peer.get();
  // The sink lambda captures the raw peer pointer; this holds because the peer owns host_, so the
  // host never outlives the peer it writes through.
  peer->host_ = std::make_unique<velyn_ui::action_host::ActionHost>(
      peer->registry_, [p](const docstore::Document& d, const docstore::Change&) -> velyn::Result<void> {
        VELYN_TRY_VOID(p->set_.persist_local_changes(d));
        return {};
      });
  (void)peer->set_.poll();
  if (!pdf_actions::page_plan_seeded(*peer->doc_)) {
    auto tx = peer->doc_->begin();
    pdf_actions::seed_page_plan(tx, kPeerPages);
    tx.commit();
    VELYN_TRY_VOID(peer->set_.persist_local_changes());
  }
  return peer;
}

velyn::Result<void> ReviewPeer::dispatch(const PdfViewerAction& action) {
  auto encoded = pdf_actions::encode_action(action);
  if (!encoded) return velyn::fail("encoding an action: " + encoded.error().message);
  auto done = host_->dispatch(*doc_, *encoded);
  if (!done) return velyn::fail("dispatching an action: " + done.error().message);
  return {};
}

velyn::Result<void> ReviewPeer::add_marker(const std::string& id) {
  return dispatch(PdfViewerAction{PdfViewerAction::AddAnnotation{
      id, 1, pdf_actions::AnnoGeom::Highlight{10, 10, 50, 12}, "yellow", name_}});
}

bool ReviewPeer::has_annotation(const std::string& id) const {
  for (const auto& a : pdf_actions::read_annotations(*doc_)) {
    if (a.id == id) return true;
  }
  return false;
}

velyn::Result<void> ReviewPeer::act() {
  const auto plan = pdf_actions::derive_page_plan(*doc_);
  const auto annotations = pdf_actions::read_annotations(*doc_);
  const auto comments = pdf_actions::read_comments(*doc_);
  // pick(n) draws from 0 to n-1 and needs n > 0; every call below is guarded by an emptiness check
  // or uses a constant.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); };
  auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); };
  // Pages are 1-based: with a six-entry plan the page falls between 1 and 6, and an empty plan
  // gives page 1.
  const std::uint64_t page = plan.empty() ? 1 : pick(plan.size()) + 1;
  // counter_ advances on every act, even when a fallback marker is dispatched, so ids such as
  // "peer3-7" never repeat within one peer.
  const std::string id = fmt::format("{}-{}", name_, ++counter_);
  const char* color = kColors[pick(5)];
  // Twelve outcomes: cases 0 and 1 make highlights (2 in 12), and default covers only 11, the page
  // import.
  switch (pick(12)) {
    case 0:
    case 1:
      return dispatch(PdfViewerAction{PdfViewerAction::AddAnnotation{
          id, page, pdf_actions::AnnoGeom::Highlight{real(0, 500), real(0, 700), real(5, 200), 12}, color, name_}});
    case 2:
      return dispatch(PdfViewerAction{PdfViewerAction::AddAnnotation{
          id, page, pdf_actions::AnnoGeom::Ink{{{real(0, 500), real(0, 700)}, {real(0, 500), real(0, 700)}}}, color,
          name_}});
    case 3:
      return dispatch(PdfViewerAction{PdfViewerAction::CreateNote{id + "-note", id, page, real(0, 500), real(0, 700),
                                                                  color, name_, std::int64_t(counter_), "note"}});
    case 4:
      // When no target exists, a marker with the fresh id takes its place, so each act still
      // dispatches one action.
      if (comments.empty()) return add_marker(id);
      return dispatch(PdfViewerAction{PdfViewerAction::AddReply{comments[pick(comments.size())].id, id, name_, "+1"}});
    case 5:
      if (comments.empty()) return add_marker(id);
      // The new body is the fresh id, which keeps each edit's text unique.
      return dispatch(PdfViewerAction{PdfViewerAction::SetCommentBody{comments[pick(comments.size())].id, id}});
    case 6:
      if (annotations.empty()) return add_marker(id);
      return dispatch(PdfViewerAction{PdfViewerAction::SetAnnotationColor{annotations[pick(annotations.size())].id, color}});
    case 7:
      if (annotations.empty()) return add_marker(id);
      return dispatch(PdfViewerAction{
          PdfViewerAction::SetAnnotationPosition{annotations[pick(annotations.size())].id, real(0, 500), real(0, 700)}});
    case 8:
      if (annotations.empty()) return add_marker(id);
      return dispatch(PdfViewerAction{PdfViewerAction::DeleteAnnotation{annotations[pick(annotations.size())].id}});
    case 9: {
      if (plan.size() < 2) return add_marker(id);
      const auto& moved = plan[pick(plan.size())];
      const auto& after = plan[pick(plan.size())];
      // When the same entry is drawn twice, the anchor is nullopt rather than the entry itself.
      return dispatch(PdfViewerAction{PdfViewerAction::MovePagePlan{moved.id, after.id == moved.id ? std::nullopt
                                                                                                  : std::optional(after.id)}});
    }
    case 10: {
      if (plan.empty()) return add_marker(id);
      // Duplicates and deletes keep the plan near its size.
      if (plan.size() > kPeerPages && pick(2) == 0) {
        return dispatch(PdfViewerAction{PdfViewerAction::DeletePagePlan{plan[pick(plan.size())].id}});
      }
      const auto& entry = plan[pick(plan.size())];
      return dispatch(PdfViewerAction{
          PdfViewerAction::DuplicatePagePlan{entry.id, "page-" + id, entry.source_page, entry.imported}});
    }
    default: {
      // An imported page: its content hash names a blob (not needed to merge).
      std::array<std::uint8_t, 32> h{};
      // 32 random bytes give a 64-character hex hash through hex_of.
      for (auto& b : h) b = static_cast<std::uint8_t>(pick(256));
      pdf_actions::PagePlanEntry entry{"import-" + id, 1, pdf_actions::ImportedPage{hex_of(h), "image", 1, 612000, 792000}};
      std::optional<std::string> after;
      if (!plan.empty()) after = plan[pick(plan.size())].id;
      return dispatch(PdfViewerAction{PdfViewerAction::ImportPages{after, {entry}}});
    }
  }
}

velyn::Result<bool> ReviewPeer::poll() { return set_.poll(); }

velyn::Result<void> ReviewPeer::mark_done() {
  auto tx = doc_->begin();
  auto done = doc_->get(docstore::ObjId::root(), kPeersDone);
  // An existing map is reused; if the key is missing or holds something other than a map, a new
  // map is created in this transaction.
  const auto map = done && done->as_map() ? *done->as_map()
                                          : VELYN_TRY(tx.put_object(docstore::ObjId::root(), kPeersDone,
                                                                    docstore::ObjType::Map));
  VELYN_TRY_VOID(tx.put(map, name_, true));
  tx.commit();
  VELYN_TRY_VOID(set_.persist_local_changes());
  return {};
}

std::size_t ReviewPeer::peers_done() const {
  auto done = doc_->get(docstore::ObjId::root(), kPeersDone);
  // Returns 0 until some peer has written the map.
  if (!done || !done->as_map()) return 0;
  // Concurrent first puts of the map conflict: count the names in every copy.
  std::set<std::string> names;
  for (const auto& v : doc_->get_conflicts(docstore::ObjId::root(), kPeersDone)) {
    if (auto m = v.as_map()) {
      // The set drops duplicates, so a name found in several conflicting copies counts once.
      for (auto& k : doc_->keys(*m)) names.insert(k);
    }
  }
  return names.size();
}

std::size_t ReviewPeer::changes_made() const {
  std::size_t n = 0;
  // Counts only changes whose actor is this document's actor, seeding and markers included.
  for (std::size_t i = 0; i < doc_->change_count(); ++i) n += doc_->change_at(i).actor == doc_->actor() ? 1 : 0;
  return n;
}

std::string ReviewPeer::digest() const {
  std::string heads;
  // Each head is cut to its first 12 hex characters and joined with commas.
  for (const auto& h : doc_->heads()) heads += hex_of(h.bytes).substr(0, 12) + ",";
  const auto model = pdf_actions::read_review_model(*doc_);
  const auto plan = pdf_actions::derive_page_plan(*doc_);
  std::string plan_ids;
  for (const auto& e : plan) plan_ids += e.id + ",";
  std::size_t replies = 0;
  for (const auto& c : model.comments) replies += c.replies.size();
  // The plan ids are hashed rather than printed, so the order of entries changes the figure while
  // the line stays short.
  return fmt::format("changes={} heads={} annotations={} comments={} replies={} plan={} plan_hash={}",
                     doc_->change_count(), heads, model.annotations.size(), model.comments.size(), replies,
                     plan.size(), std::hash<std::string>{}(plan_ids));
}

}  // namespace pdf_app::team_test
