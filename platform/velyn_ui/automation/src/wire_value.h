#pragma once
// Request arguments between their GVariant form on the bus and the Value the
// application sees.
#include <glib.h>

#include <vector>

#include "velyn_ui/automation/request.h"

namespace velyn_ui::automation {

// The children of a parameter tuple; a child of another type is left out (the
// bus checked the method's signature already).
std::vector<Value> values_of(GVariant* tuple);
// A floating tuple of the values.
GVariant* tuple_of(const std::vector<Value>& values);
// `text` as valid UTF-8 (invalid bytes replaced), as a "s" must be.
std::string valid_utf8(std::string_view text);

}  // namespace velyn_ui::automation
