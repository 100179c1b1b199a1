/*
 * Maps a link read from the file to one of three outcomes, without side effects. Internal links
 * become a page counted from 1 with an optional height; web and mail addresses become a request to
 * ask the user; every other kind, scheme or malformed address becomes a refusal whose status
 * begins with kLinkRefusedPrefix. link_description names the same links, running the same length,
 * empty and ASCII checks on addresses.
 */
#include "app/link_policy.h"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>

namespace pdf_app {

namespace {

using pdf::source::LinkKind;
using pdf::source::PageLink;

LinkRefused refused(std::string_view why) { return {fmt::format("{}{}", kLinkRefusedPrefix, why)}; }

// URIs are 7-bit ASCII without spaces or controls; anything else is not an
// address the desktop should be handed, whatever it might be taken for.
bool plain_ascii(std::string_view uri) {
  // Rejects space (0x20), DEL (0x7f), every control and every byte from 0x80 up: with a signed
  // char those are negative, with an unsigned one above 0x7e.
  return std::ranges::all_of(uri, [](char c) { return c > 0x20 && c < 0x7f; });
}

std::string lower(std::string_view s) {
  std::string out(s);
  // g_ascii_tolower ignores the locale, so scheme matching does not change with the user's
  // language.
  for (char& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

LinkOutcome uri_outcome(const PageLink& link) {
  if (link.uri_too_long) return refused("its address is too long");
  const std::string& uri = link.uri;
  if (uri.empty() || !plain_ascii(uri)) return refused("its address is not valid");
  // Returns a newly allocated scheme, or null when the string has none; it is copied and freed
  // before any return.
  char* peeked = g_uri_parse_scheme(uri.c_str());
  if (peeked == nullptr) return refused("its address is not valid");
  const std::string scheme = lower(peeked);
  g_free(peeked);
  // Schemes are compared lowercased, so "HTTPS:" and "https:" are treated alike.
  if (scheme == "file") return refused("file links are not followed");
  if (scheme == "javascript") return refused("script links are not run");
  if (scheme == "http" || scheme == "https") {
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
    const bool has_host = parsed != nullptr && g_uri_get_host(parsed) != nullptr && *g_uri_get_host(parsed) != '\0';
    if (parsed != nullptr) g_uri_unref(parsed);
    if (!has_host) return refused("its address is not valid");
    return LinkAsk{uri};
  }
  if (scheme == "mailto") {
    // A bare "mailto:" with nothing after it names no recipient and is refused.
    if (uri.size() <= std::string_view("mailto:").size()) return refused("its address is not valid");
    return LinkAsk{uri};
  }
  return refused(fmt::format("{} links are not followed", scheme));
}

}  // namespace

LinkOutcome link_outcome(const PageLink& link) {
  switch (link.kind) {
    case LinkKind::Internal:
      if (!link.page_index) return LinkRefused{std::string(kLinkMissingPageText)};
      // page_index counts from 0 and LinkGoTo from 1: index 3 goes to page 4.
      return LinkGoTo{*link.page_index + 1, link.target_y};
    case LinkKind::Uri: return uri_outcome(link);
    case LinkKind::Launch: return refused("file links are not followed");
    case LinkKind::RemoteGoTo: return refused("links into other files are not followed");
    case LinkKind::Unsupported: break;
  }
  return refused("links of this kind are not followed");
}

std::string link_description(const PageLink& link) {
  switch (link.kind) {
    case LinkKind::Internal:
      return link.page_index ? fmt::format("Go to page {}", *link.page_index + 1) : "Link to a missing page";
    case LinkKind::Uri:
      if (link.uri_too_long || link.uri.empty() || !plain_ascii(link.uri)) return "Link with an invalid address";
      return link.uri;
    case LinkKind::Launch: return "Link to a file";
    case LinkKind::RemoteGoTo: return "Link into another file";
    case LinkKind::Unsupported: break;
  }
  return "Link";
}

}  // namespace pdf_app
