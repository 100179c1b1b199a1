#pragma once
// What following a link does: go to a place in the document, ask before
// handing a web or mail address to the desktop, or refuse with a reason.
// Decided from what the file says alone; pure and UI-thread agnostic.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "source/link_layer.h"

namespace pdf_app {

// A place in the document: a page (from 1) and, when known, a height on it
// (points from the page's top).
struct LinkGoTo {
  std::uint64_t page = 1;
  std::optional<double> y;
  friend bool operator==(const LinkGoTo&, const LinkGoTo&) = default;
};
// An address the desktop may open once the user agrees.
struct LinkAsk {
  std::string uri;
  friend bool operator==(const LinkAsk&, const LinkAsk&) = default;
};
// Nothing happens but this status text.
struct LinkRefused {
  std::string status;
  friend bool operator==(const LinkRefused&, const LinkRefused&) = default;
};
using LinkOutcome = std::variant<LinkGoTo, LinkAsk, LinkRefused>;

// Status texts of refused links.
inline constexpr std::string_view kLinkMissingPageText = "This link leads to a page that isn't in this document";
inline constexpr std::string_view kLinkRefusedPrefix = "This link wasn't opened: ";

LinkOutcome link_outcome(const pdf::source::PageLink& link);

// What a link is, in words (its accessible name): "Go to page 4", the
// address, or what kind of link it is.
std::string link_description(const pdf::source::PageLink& link);

}  // namespace pdf_app
