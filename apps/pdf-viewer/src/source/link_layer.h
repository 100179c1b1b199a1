#pragma once
// A page's links as the worker reports them: where each sits on the page and
// where it leads. Plain values handed across threads like text layers, shared
// read-only by reference count. What the viewer does with a target (go, ask,
// refuse) is its own business: these only say what the file says.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pdf::source {

// Links kept per page; a page with more is cut at this many.
inline constexpr std::size_t kPageLinkLimit = 1000;
// Longest address kept; a longer one is reported as too long, without its text.
inline constexpr std::size_t kLinkUriLimit = 4096;

enum class LinkKind : std::uint8_t {
  Internal,     // a destination in this file (a /Dest or a GoTo action)
  Uri,          // a URI action: `uri` holds its address as written
  Launch,       // a Launch action: opening a file or running a program
  RemoteGoTo,   // a place in another file
  Unsupported,  // any other action (JavaScript, forms, multimedia) or none
};

struct PageLink {
  // Points, origin at the page's top-left, y growing downwards, like text boxes.
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  LinkKind kind = LinkKind::Unsupported;
  // Internal: the 0-based position of the destination in the page sequence
  // shown now; none when the destination names no page of the file or the
  // page sequence left its page out.
  std::optional<std::uint64_t> page_index;
  // Internal: the destination's height on its page (points from the top),
  // when the destination gives one.
  std::optional<double> target_y;
  // Uri: the address exactly as written (bytes, possibly not UTF-8); empty
  // with `uri_too_long` when it exceeded kLinkUriLimit.
  std::string uri;
  bool uri_too_long = false;

  friend bool operator==(const PageLink&, const PageLink&) = default;
};

struct LinkLayer {
  std::vector<PageLink> links;  // in the page's annotation order

  std::uint64_t byte_size() const;  // for the reply budget
};

using SharedLinkLayer = std::shared_ptr<const LinkLayer>;

}  // namespace pdf::source
