#pragma once
// The JSON form of an accessibility tree, as automation clients read it:
//
//   {"id":null|…,"identity_only":false,"role":"button","label":…,
//    "description":null|…,"value":null|…,
//    "bounds":null|{"x0":…,"y0":…,"x1":…,"y1":…},
//    "focused":false,"selected":false,"disabled":false,
//    "checked":null|true|false,"level":null|n,
//    "position":null|{"position":m,"size":n},"live":"off"|"polite"|"assertive",
//    "actions":["click","activate","toggle"],
//    "children":[…]}
//
// "actions" lists the kinds the node accepts (accepted_kinds). Every member
// is always written. Text that is not valid UTF-8 is written with U+FFFD in
// place of the bad bytes.
#include <string>

#include "velyn_ui/a11y/access_node.h"

namespace velyn_ui::a11y {

[[nodiscard]] std::string to_json(const AccessNode& root);

}  // namespace velyn_ui::a11y
