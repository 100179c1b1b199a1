#pragma once
// The JSON form of resources, as automation clients read the tree:
//
//   {"address":…,"kind":…,"label":…,
//    "actions":[{"id":…,"label":…,"kind":…,"payload":…,"destructive":false,
//                "unavailable":null|{"reason":…,"message":…},
//                "text_input":null|{"label":…,"hint":…},
//                "path_parameter":null|{"name":…,"description":…,"hint":…},
//                "contract":null|{"local_only":…,"cumulative":…}}],
//    "children":[…]}
//
// "payload" is the encoded action's JSON as a string, byte for byte: clients
// that hand it back dispatch exactly what the resource carried. Every member
// is always written. Text that is not valid UTF-8 is written with U+FFFD in
// place of the bad bytes.
#include <span>
#include <string>

#include "velyn_actions/resource.h"

namespace velyn_actions {

[[nodiscard]] std::string to_json(const Resource& resource);
// A list of resources (a whole tree's roots) as a JSON array.
[[nodiscard]] std::string to_json(std::span<const Resource> resources);

}  // namespace velyn_actions
