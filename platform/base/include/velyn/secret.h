#pragma once
// Text that must not outlive its use (a document's password): its bytes are
// overwritten when it is dropped, moved from or cleared, so that freed memory
// keeps no copy. It has no formatter and no stream operator: it is handed on
// only through view(), where the one reader needs it.
//
// What another library copies (PDFium keeps the password of an open document)
// is beyond its reach; so are copies a caller makes from view().
#include <string.h>  // explicit_bzero

#include <string>
#include <string_view>
#include <utility>

namespace velyn {

// Overwrites every byte `text` owns, its spare capacity included, then empties it.
inline void wipe(std::string& text) {
  if (text.capacity() > 0) ::explicit_bzero(text.data(), text.capacity());
  text.clear();
}

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string_view text) : text_(text) {}
  ~Secret() { wipe(text_); }
  Secret(const Secret& other) : text_(other.text_) {}
  Secret& operator=(const Secret& other) {
    if (this != &other) {
      wipe(text_);
      text_ = other.text_;
    }
    return *this;
  }
  // The moved-from secret is left empty and wiped: a std::string move may
  // leave the short-string bytes behind.
  Secret(Secret&& other) noexcept : text_(other.text_) { wipe(other.text_); }
  Secret& operator=(Secret&& other) noexcept {
    if (this != &other) {
      wipe(text_);
      text_ = other.text_;
      wipe(other.text_);
    }
    return *this;
  }

  [[nodiscard]] std::string_view view() const { return text_; }
  // NUL-terminated, for C interfaces.
  [[nodiscard]] const char* c_str() const { return text_.c_str(); }
  [[nodiscard]] bool empty() const { return text_.empty(); }
  void clear() { wipe(text_); }

  // Equal secrets hold equal text (for request values compared in tests).
  friend bool operator==(const Secret& a, const Secret& b) { return a.text_ == b.text_; }

 private:
  std::string text_;
};

}  // namespace velyn
