#pragma once
// The change the room tests store: one map appended to the root list
// "annotations" (the list is made by the first), and how many there are.
#include <cstddef>
#include <string>

#include "docstore/document.h"

namespace velyn_ui::testing {

inline void append_annotation(docstore::Document& doc, const std::string& id) {
  using docstore::ObjId;
  auto tx = doc.begin();
  auto list = doc.get(ObjId::root(), "annotations");
  ObjId l = list && list->as_list() ? *list->as_list()
                                    : *tx.put_object(ObjId::root(), "annotations", docstore::ObjType::List);
  auto m = *tx.insert_object(l, tx.document().length(l), docstore::ObjType::Map);
  (void)tx.put(m, "id", id);
  tx.commit();
}

inline std::size_t annotation_count(const docstore::Document& doc) {
  auto list = doc.get(docstore::ObjId::root(), "annotations");
  return list && list->as_list() ? doc.length(*list->as_list()) : 0;
}

}  // namespace velyn_ui::testing
