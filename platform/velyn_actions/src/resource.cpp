/*
 * Builds resources and the actions they offer, and turns an offered action plus a caller's
 * arguments into the encoded action to dispatch. ActionSpec's builders return *this so calls
 * chain. The two input builders clear each other, so a spec carries at most one input. invocation
 * checks unavailability first, then a text input, then a path parameter, and returns the fixed
 * encoded action only when the spec takes no input. Derived input runs through the spec's
 * derivation, and any failure there becomes a BadInput error. enforce_operation_type wraps a
 * derivation so that it refuses results of another kind.
 */
#include "velyn_actions/resource.h"

#include <algorithm>

namespace velyn_actions {

namespace resource {

// Wraps `derive` so that a successful result of a kind other than `kind` becomes a failure, while
// inner failures pass through unchanged. For example, required kind "app.operation" and a
// derivation yielding "app.change" fail with the "made an action of kind" message. An empty
// `derive` fails on every call, not when it is wrapped.
InputDerivation enforce_operation_type(std::string kind, InputDerivation derive) {
  return [kind = std::move(kind), derive = std::move(derive)](std::string_view text) -> velyn::Result<EncodedAction> {
    if (!derive) return velyn::fail("the action derives nothing from its input");
    auto derived = derive(text);
    if (derived && derived->kind != kind) {
      return velyn::fail("the input made an action of kind \"" + derived->kind + "\" where \"" + kind +
                         "\" is required");
    }
    return derived;
  };
}

}  // namespace resource

ActionSpec::ActionSpec(std::string id, std::string label, EncodedAction action)
    : id_(std::move(id)), label_(std::move(label)), action_(std::move(action)) {}

// Clears any path parameter, so whichever input builder is called last wins; the derivation is
// replaced either way.
ActionSpec& ActionSpec::with_text_input(TextInput input, InputDerivation derive) {
  text_input_ = std::move(input);
  path_parameter_.reset();
  derive_ = std::move(derive);
  return *this;
}

// Mirror of with_text_input: a path parameter replaces any text input.
ActionSpec& ActionSpec::with_path_parameter(PathParameter parameter, InputDerivation derive) {
  path_parameter_ = std::move(parameter);
  text_input_.reset();
  derive_ = std::move(derive);
  return *this;
}

ActionSpec& ActionSpec::destructive() {
  destructive_ = true;
  return *this;
}

// A second call replaces the earlier reason and message.
ActionSpec& ActionSpec::with_unavailability(std::string reason, std::string message) {
  unavailability_ = Unavailability{std::move(reason), std::move(message)};
  return *this;
}

ActionSpec& ActionSpec::with_contract(OperationContract contract) {
  contract_ = contract;
  return *this;
}

Resource& Resource::with_action(ActionSpec action) {
  actions.push_back(std::move(action));
  return *this;
}

Resource& Resource::with_child(Resource child) {
  children.push_back(std::move(child));
  return *this;
}

// Linear search; with duplicate ids the first match wins. The pointer points into `actions`, so a
// later with_action that reallocates the vector invalidates it.
const ActionSpec* Resource::find_action(std::string_view id) const {
  const auto it = std::ranges::find_if(actions, [&](const ActionSpec& a) { return a.id() == id; });
  return it == actions.end() ? nullptr : &*it;
}

namespace {

InvocationResult bad_input(std::string message) {
  return std::unexpected(InvocationError{InvocationErrorKind::BadInput, {}, std::move(message)});
}

// A missing derivation and a derivation failure both become BadInput with an empty reason, keeping
// the derivation's message.
InvocationResult derived(const ActionSpec& offered, std::string_view text) {
  if (!offered.derivation()) return bad_input("action \"" + offered.id() + "\" derives nothing from its input");
  auto action = offered.derivation()(text);
  if (!action) return bad_input(std::move(action).error().message);
  return *std::move(action);
}

}  // namespace

// Unavailability is checked before any argument, so a blocked action reports Unavailable even when
// its input is missing or would be refused.
InvocationResult invocation(const ActionSpec& offered, const ActionArgs& args) {
  if (const auto& u = offered.unavailability()) {
    return std::unexpected(InvocationError{InvocationErrorKind::Unavailable, u->reason, u->message});
  }
  if (offered.text_input()) {
    // Empty text is a value (a blank signer means the author); only its absence is refused.
    const auto text = args.text(resource::kTextArgument);
    if (!text) return bad_input("action \"" + offered.id() + "\" needs the argument \"text\"");
    return derived(offered, *text);
  }
  // Unlike text input, a missing path argument is no error: the derivation runs on the empty
  // string.
  if (const auto& path = offered.path_parameter()) {
    return derived(offered, args.text(path->name).value_or(std::string()));
  }
  // With no input the arguments are ignored and the fixed action is returned as it is.
  return offered.action();
}

}  // namespace velyn_actions
