#pragma once
// Addressable resources: the things an application shows (a document, a page,
// a comment), each with a stable text address, a kind, a label, the actions
// that can be invoked on it, and its child resources. Assistants and scripts
// discover the tree and invoke its actions by address.
//
// Every action carries the encoded action it stands for, ready to dispatch.
// An action with a text input or a path parameter instead derives its encoded
// action, when invoked, from the text the caller gives; the carried action
// then shows the kind and shape of what it makes. Resources are values,
// rebuilt on every request: nothing here refers back to the application's
// state.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "velyn/error.h"
#include "velyn_actions/args.h"
#include "velyn_actions/encoded_action.h"

namespace velyn_actions {

// What an operation promises beyond its encoded action, so that a caller can
// plan: whether it may repeat an action to go further, and whether anything it
// does reaches other instances.
enum class ContractFlag : std::uint8_t {
  LocalOnly = 1u << 0,   // touches only this instance: nothing reaches the shared document or other instances
  Cumulative = 1u << 1,  // invoking it again acts again (zoom in twice zooms twice); without it a repeat changes nothing
};

class OperationContract {
 public:
  // The default contract: local only and cumulative.
  constexpr OperationContract() = default;

  [[nodiscard]] constexpr bool has(ContractFlag flag) const { return (flags_ & bits(flag)) != 0; }
  [[nodiscard]] constexpr OperationContract with(ContractFlag flag) const {
    return OperationContract(static_cast<std::uint8_t>(flags_ | bits(flag)));
  }
  [[nodiscard]] constexpr OperationContract without(ContractFlag flag) const {
    return OperationContract(static_cast<std::uint8_t>(flags_ & ~bits(flag)));
  }

  friend constexpr bool operator==(const OperationContract&, const OperationContract&) = default;

 private:
  static constexpr std::uint8_t bits(ContractFlag flag) { return static_cast<std::uint8_t>(flag); }
  constexpr explicit OperationContract(std::uint8_t flags) : flags_(flags) {}

  std::uint8_t flags_ = bits(ContractFlag::LocalOnly) | bits(ContractFlag::Cumulative);
};

// A free text that the invocation supplies as the argument "text".
struct TextInput {
  std::string label;  // e.g. "Note"
  std::string hint;   // e.g. "your note…"
  friend bool operator==(const TextInput&, const TextInput&) = default;
};

// An optional filesystem path that the invocation supplies as the argument `name`.
struct PathParameter {
  std::string name;
  std::string description;
  std::string hint;
  friend bool operator==(const PathParameter&, const PathParameter&) = default;
};

// Why an action cannot be invoked now: a stable code for programs and a
// sentence for people.
struct Unavailability {
  std::string reason;   // e.g. "first_page"
  std::string message;  // e.g. "Already at the first page"
  friend bool operator==(const Unavailability&, const Unavailability&) = default;
};

// Turns the text an invocation brings into the action to dispatch. An error
// means the text cannot make one; its message says why.
using InputDerivation = std::function<velyn::Result<EncodedAction>(std::string_view text)>;

namespace resource {

// The argument that carries a text input's value.
inline constexpr std::string_view kTextArgument = "text";

namespace detail {
inline velyn::Result<EncodedAction> as_result(EncodedAction action) { return action; }
inline velyn::Result<EncodedAction> as_result(velyn::Result<EncodedAction> result) { return result; }
inline velyn::Result<EncodedAction> as_result(std::expected<EncodedAction, ActionError> result) {
  if (!result) return std::unexpected(result.error().to_error());
  return *std::move(result);
}
}  // namespace detail

// Wraps `derive`, a function from the invocation's text to an encoded action
// (or to a velyn::Result or an encoder's std::expected of one), as an
// action's input derivation. The function is copied into the derivation and
// must not refer to state that dies before the resource does.
template <class F>
  requires std::is_invocable_v<const F&, std::string_view>
[[nodiscard]] InputDerivation derive_input(F derive) {
  return [derive = std::move(derive)](std::string_view text) -> velyn::Result<EncodedAction> {
    return detail::as_result(derive(text));
  };
}

// A derivation that fails unless `derive` gives an action of `kind`: an input
// must not turn an operation into a change of another kind.
[[nodiscard]] InputDerivation enforce_operation_type(std::string kind, InputDerivation derive);

}  // namespace resource

// One named action of a resource. Builders mark and extend it in place and
// return it, so that an action reads as one expression.
class ActionSpec {
 public:
  ActionSpec(std::string id, std::string label, EncodedAction action);

  // An action takes at most one input: each of these replaces the other.
  ActionSpec& with_text_input(TextInput input, InputDerivation derive);
  ActionSpec& with_path_parameter(PathParameter parameter, InputDerivation derive);
  ActionSpec& destructive();
  ActionSpec& with_unavailability(std::string reason, std::string message);
  ActionSpec& with_contract(OperationContract contract);

  [[nodiscard]] const std::string& id() const { return id_; }
  [[nodiscard]] const std::string& label() const { return label_; }
  [[nodiscard]] const EncodedAction& action() const { return action_; }
  [[nodiscard]] const std::optional<TextInput>& text_input() const { return text_input_; }
  [[nodiscard]] const std::optional<PathParameter>& path_parameter() const { return path_parameter_; }
  [[nodiscard]] bool is_destructive() const { return destructive_; }
  [[nodiscard]] const std::optional<Unavailability>& unavailability() const { return unavailability_; }
  [[nodiscard]] const std::optional<OperationContract>& contract() const { return contract_; }
  // Set exactly when the action has a text input or a path parameter.
  [[nodiscard]] const InputDerivation& derivation() const { return derive_; }

 private:
  std::string id_;
  std::string label_;
  EncodedAction action_;
  std::optional<TextInput> text_input_;
  std::optional<PathParameter> path_parameter_;
  InputDerivation derive_;
  bool destructive_ = false;
  std::optional<Unavailability> unavailability_;
  std::optional<OperationContract> contract_;
};

// One thing the user could point at. Builders append and return the resource.
struct Resource {
  std::string address;  // stable text, unique in the tree
  std::string kind;     // e.g. "pdf.page"
  std::string label;
  std::vector<ActionSpec> actions;  // in order
  std::vector<Resource> children;   // in order

  Resource& with_action(ActionSpec action);
  Resource& with_child(Resource child);

  // The action with that id, if the resource has one.
  [[nodiscard]] const ActionSpec* find_action(std::string_view id) const;
};

// Why an invocation gives no action.
enum class InvocationErrorKind {
  Unavailable,  // the action cannot be invoked now; reason and message are its own
  BadInput,     // the arguments cannot make an action; message says why
};

struct InvocationError {
  InvocationErrorKind kind = InvocationErrorKind::BadInput;
  std::string reason;   // the unavailable action's reason code; empty for bad input
  std::string message;  // the unavailable action's message, or what is wrong with the input

  [[nodiscard]] velyn::Error to_error() const { return velyn::Error(message); }
  friend bool operator==(const InvocationError&, const InvocationError&) = default;
};

using InvocationResult = std::expected<EncodedAction, InvocationError>;

// The encoded action that invoking `offered` with `args` dispatches:
// - an unavailable action fails as Unavailable with its reason and message;
// - a text input needs the argument "text" (an empty one is a value), which
//   the derivation turns into the action; a missing one or one the derivation
//   refuses is BadInput;
// - a path parameter reads the argument it names, missing meaning empty, and
//   hands it to the derivation; a refusal is BadInput;
// - otherwise the carried action. Arguments the action does not take are ignored.
[[nodiscard]] InvocationResult invocation(const ActionSpec& offered, const ActionArgs& args);

}  // namespace velyn_actions
