#pragma once
// One request to an application's automation endpoint, as the application
// sees it: the method, its arguments, and the reply it owes the caller.
// UI thread only.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velyn_ui::automation {

// The argument types an endpoint method may take: "s", "b" and "a{ss}".
using TextMap = std::map<std::string, std::string, std::less<>>;
using Value = std::variant<std::string, bool, TextMap>;

// Answers one call, once. A reply destroyed unanswered answers with the error
// "<prefix>.Dropped" so that the caller never waits for its timeout.
class Reply {
 public:
  class Target;  // the waiting call; defined by the endpoint
  Reply();  // answers nothing: a request made in process (tests, fuzzing)
  explicit Reply(std::unique_ptr<Target> target);
  Reply(Reply&&) noexcept;
  Reply& operator=(Reply&&) noexcept;
  ~Reply();

  // The result text (JSON by the application's convention).
  void ok(std::string_view result);
  // A yes-or-no result, for methods whose answer is one "b".
  void ok(bool result);
  // Without this, a string literal would pick the bool overload.
  void ok(const char* result) { ok(std::string_view(result)); }
  // `error` is the last part of the D-Bus error name (the endpoint adds its
  // prefix, e.g. "NotFound"); `text` is the human-readable message.
  void fail(std::string_view error, std::string_view text);
  [[nodiscard]] bool answered() const { return !target_; }

 private:
  std::unique_ptr<Target> target_;
};

struct Request {
  std::string method;
  std::vector<Value> args;
  Reply reply;

  // The argument at `index` when it has type T; none otherwise.
  template <class T>
  [[nodiscard]] const T* arg(std::size_t index) const {
    return index < args.size() ? std::get_if<T>(&args[index]) : nullptr;
  }
};

}  // namespace velyn_ui::automation
