#include "velyn_ui/widget.h"

#include "velyn_ui/records/record.h"

namespace velyn_ui {

std::optional<record::Record> Widget::desired_record() const { return std::nullopt; }

a11y::ActionBindings Widget::offered_semantic_actions() const {
  // The tree is built for this call and dropped with it.
  const auto tree = accessibility();
  return tree ? a11y::semantic_action_bindings(*tree) : a11y::ActionBindings{};
}

}  // namespace velyn_ui
