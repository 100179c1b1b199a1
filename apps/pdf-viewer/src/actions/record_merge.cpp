/*
 * Merges one review document into another inside a transaction, at most once per source id.
 * merge_review copies the annotation, comment and signature maps whose ids the target lacks, then
 * unites the page plan tombstones and places missing plan entries next to their source neighbours,
 * and finally records the source id under kMergedRecords so a later call returns false without
 * copying. copy_map and copy_list rebuild nested maps and lists member by member in the target.
 * Nothing already in the target is changed or removed.
 */
#include "actions/record_merge.h"

#include <set>
#include <string>
#include <vector>

#include "actions/review_schema.h"
#include "actions/review_store.h"
#include "velyn/try.h"

namespace pdf_actions {
namespace {

using docstore::ObjId;
using docstore::ObjType;
using docstore::Value;

// Declared ahead because copy_map and copy_list call each other for nested objects.
velyn::Result<void> copy_list(const docstore::Document& from, const ObjId& list, docstore::Transaction& txn,
                              const ObjId& into);

// Copies the members of map `map` of `from` into the (new, empty) map `into`.
velyn::Result<void> copy_map(const docstore::Document& from, const ObjId& map, docstore::Transaction& txn,
                             const ObjId& into) {
  for (const auto& [key, value] : from.entries(map)) {
    if (auto m = value.as_map()) {
      // A nested map or list is made empty in the target under the same key and then filled
      // recursively; scalar values are put as they are.
      VELYN_TRY_VOID(copy_map(from, *m, txn, VELYN_TRY(txn.put_object(into, key, ObjType::Map))));
    } else if (auto l = value.as_list()) {
      VELYN_TRY_VOID(copy_list(from, *l, txn, VELYN_TRY(txn.put_object(into, key, ObjType::List))));
    } else {
      VELYN_TRY_VOID(txn.put(into, key, value));
    }
  }
  return {};
}

velyn::Result<void> copy_list(const docstore::Document& from, const ObjId& list, docstore::Transaction& txn,
                              const ObjId& into) {
  // `at` counts the items written so far, so each value lands at the end and the source order is
  // kept.
  std::size_t at = 0;
  for (const auto& value : from.list_items(list)) {
    if (auto m = value.as_map()) {
      VELYN_TRY_VOID(copy_map(from, *m, txn, VELYN_TRY(txn.insert_object(into, at, ObjType::Map))));
    } else if (auto l = value.as_list()) {
      VELYN_TRY_VOID(copy_list(from, *l, txn, VELYN_TRY(txn.insert_object(into, at, ObjType::List))));
    } else {
      VELYN_TRY_VOID(txn.insert(into, at, value));
    }
    ++at;
  }
  return {};
}

std::optional<ObjId> root_list(const docstore::Document& doc, std::string_view key) {
  auto v = doc.get(ObjId::root(), key);
  return v ? v->as_list() : std::nullopt;
}

// The "id" of each map element of a list, in list order ("" for none).
std::vector<std::string> ids_of(const docstore::Document& doc, const std::optional<ObjId>& list) {
  std::vector<std::string> out;
  if (!list) return out;
  for (const auto& value : doc.list_items(*list)) {
    // Elements that are not maps or have no string id give "", which the callers skip; the result
    // stays index-aligned with list_items.
    std::string id;
    if (auto m = value.as_map()) {
      auto v = doc.get(*m, members::kId);
      if (v && v->as_string()) id = *v->as_string();
    }
    out.push_back(std::move(id));
  }
  return out;
}

// Appends the maps of `key` whose ids the target lacks.
velyn::Result<bool> merge_records(const docstore::Document& from, docstore::Transaction& txn, std::string_view key) {
  const auto source = root_list(from, key);
  if (!source) return false;
  const auto source_ids = ids_of(from, source);
  const auto present = ids_of(txn.document(), root_list(txn.document(), key));
  std::set<std::string> have(present.begin(), present.end());
  const auto items = from.list_items(*source);
  bool any = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto m = items[i].as_map();
    // An empty id is never copied, and `have` grows with each copy, so an id repeated in the
    // source list is copied once.
    if (!m || source_ids[i].empty() || have.contains(source_ids[i])) continue;
    // The target list is looked up or created only when a map is to be copied, so a merge with
    // nothing new adds no empty list.
    const ObjId list = VELYN_TRY(get_or_create_root_list(txn, key));
    const ObjId copy = VELYN_TRY(txn.insert_object(list, txn.document().length(list), ObjType::Map));
    VELYN_TRY_VOID(copy_map(from, *m, txn, copy));
    have.insert(source_ids[i]);
    any = true;
  }
  return any;
}

// Plan entries the target lacks go after their old predecessor.
velyn::Result<bool> merge_plan(const docstore::Document& from, docstore::Transaction& txn) {
  bool any = false;
  // Tombstones are united first: each key the target lacks is put as true, so tombstones only
  // grow.
  if (auto tombs = from.get(ObjId::root(), keys::kPagePlanTombstones); tombs && tombs->as_map()) {
    const auto keys = from.keys(*tombs->as_map());
    if (!keys.empty()) {
      const ObjId into = VELYN_TRY(get_or_create_root_map(txn, keys::kPagePlanTombstones));
      for (const auto& k : keys) {
        if (txn.document().get(into, k)) continue;
        VELYN_TRY_VOID(txn.put(into, k, true));
        any = true;
      }
    }
  }
  const auto source = root_list(from, keys::kPagePlan);
  if (!source) return any;
  const auto source_ids = ids_of(from, source);
  const auto items = from.list_items(*source);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto m = items[i].as_map();
    if (!m || source_ids[i].empty()) continue;
    const ObjId list = VELYN_TRY(get_or_create_root_list(txn, keys::kPagePlan));
    // The target ids are read again on each pass because every insertion shifts the later indexes.
    const auto present = ids_of(txn.document(), list);
    if (std::find(present.begin(), present.end(), source_ids[i]) != present.end()) continue;
    std::size_t at = present.size();
    // Walks back over the source's earlier ids to the nearest one the target holds and inserts
    // right after it, else at the end. Example: source [a,b,c], target [a,c]: b's predecessor a is
    // at 0, so b goes to 1, giving [a,b,c].
    for (std::size_t j = i; j-- > 0;) {
      const auto found = std::find(present.begin(), present.end(), source_ids[j]);
      if (found != present.end()) {
        at = static_cast<std::size_t>(found - present.begin()) + 1;
        break;
      }
    }
    VELYN_TRY_VOID(copy_map(from, *m, txn, VELYN_TRY(txn.insert_object(list, at, ObjType::Map))));
    any = true;
  }
  return any;
}

}  // namespace

bool review_merged(const docstore::Document& target, std::string_view source_id) {
  auto merged = target.get(ObjId::root(), kMergedRecords);
  // Any value stored under the source id counts as merged.
  return merged && merged->as_map() && target.get(*merged->as_map(), source_id).has_value();
}

velyn::Result<bool> merge_review(const docstore::Document& source, std::string_view source_id,
                                 docstore::Transaction& txn) {
  if (review_merged(txn.document(), source_id)) return false;
  bool any = false;
  for (const auto key : {keys::kAnnotations, keys::kComments, keys::kSignatures}) {
    // The merge call comes before `||`, so an `any` that is already true never skips a key.
    any = VELYN_TRY(merge_records(source, txn, key)) || any;
  }
  any = VELYN_TRY(merge_plan(source, txn)) || any;
  const ObjId merged = VELYN_TRY(get_or_create_root_map(txn, kMergedRecords));
  // Recorded only after every copy succeeded; an earlier error returns before the source is
  // marked.
  VELYN_TRY_VOID(txn.put(merged, source_id, true));
  return any;
}

}  // namespace pdf_actions
