/*
 * Turns a plan page's link annotations, read through PDFium, into a LinkLayer for the worker.
 * read_source_links walks one source page's links. It flips each rectangle from PDF space (y
 * upward) into top-left page space and sorts each link by what it does, with read_destination and
 * read_uri filling in targets and addresses. source_links keeps that per-source-page result in the
 * document's link cache and evicts the oldest entry first. read_page_links places each destination
 * on its first position in the current plan on every call, so cached links stay right when the
 * plan changes.
 */
#include "source/page_links.h"

#include <algorithm>
#include <cmath>

namespace pdf::source {

// Each link counts as its fixed struct size plus its address bytes; two links with 20- and 0-byte
// addresses give 2 * sizeof(PageLink) + 20.
std::uint64_t LinkLayer::byte_size() const {
  std::uint64_t total = 0;
  for (const PageLink& link : links) total += sizeof(PageLink) + link.uri.size();
  return total;
}

namespace {

// The address of a URI action, as written; too long ones are flagged instead.
void read_uri(const PdfiumApi& api, FPDF_DOCUMENT doc, FPDF_ACTION action, PageLink& link) {
  // A call with a null buffer and size 0 only reports the size needed, terminating NUL included.
  const unsigned long needed = api.FPDFAction_GetURIPath(doc, action, nullptr, 0);
  if (needed <= 1) return;  // no address at all (the count holds the final NUL)
  // needed - 1 is the address length without the NUL; an address longer than kLinkUriLimit is
  // flagged and left empty rather than read.
  if (needed - 1 > kLinkUriLimit) {
    link.uri_too_long = true;
    return;
  }
  std::string buffer(needed, '\0');
  // The second call may report a different count than the first, so the string is cut to the
  // smaller of the two and never grows past the buffer it was given.
  const unsigned long got = api.FPDFAction_GetURIPath(doc, action, buffer.data(), needed);
  buffer.resize(std::min<unsigned long>(got, needed));
  while (!buffer.empty() && buffer.back() == '\0') buffer.pop_back();
  link.uri = std::move(buffer);
}

// Where `dest` leads within `raster`: its page, when the file has it, and the
// height on that page, when the destination gives one.
void read_destination(const Rasterizer& raster, FPDF_DEST dest, SourceLink& out) {
  const PdfiumApi& api = raster.api();
  // A failed lookup gives a negative index; the range check below leaves dest_page unset then.
  const int index = api.FPDFDest_GetDestPageIndex(raster.handle(), dest);
  // A destination may name a page by number, which PDFium passes on unchecked.
  if (index < 0 || static_cast<std::size_t>(index) >= raster.page_count()) return;
  out.dest_page = static_cast<std::size_t>(index);
  FPDF_BOOL has_x = 0, has_y = 0, has_zoom = 0;
  float x = 0, y = 0, zoom = 0;
  // Without a usable y the link still leads to the page, just to no particular height on it.
  if (!api.FPDFDest_GetLocationInPage(dest, &has_x, &has_y, &has_zoom, &x, &y, &zoom) || !has_y || !std::isfinite(y)) {
    return;
  }
  const double height = raster.page_sizes()[*out.dest_page].height;
  // PDF y counts up from the bottom, so height - y measures from the top; with height 792, y 700
  // gives 92, and y 900 gives -108, clamped to 0.
  out.link.target_y = std::clamp(height - static_cast<double>(y), 0.0, height);
}

// page_height flips every rectangle, so it must be the height of this same source page.
std::vector<SourceLink> read_source_links(const Rasterizer& raster, std::size_t page_number, double page_height) {
  const PdfiumApi& api = raster.api();
  PdfiumPage page = load_pdfium_page(api, raster.handle(), static_cast<int>(page_number));
  std::vector<SourceLink> links;
  if (!page) return links;
  int position = 0;
  FPDF_LINK link = nullptr;
  // position is PDFium's enumeration cursor, advanced by each call; reading stops after
  // kPageLinkLimit kept links.
  while (links.size() < kPageLinkLimit && api.FPDFLink_Enumerate(page.get(), &position, &link)) {
    if (link == nullptr) continue;
    FS_RECTF rect{};
    if (!api.FPDFLink_GetAnnotRect(link, &rect)) continue;
    // Corners may come in either order, so min and max normalise them before any size is taken.
    const double left = std::min(rect.left, rect.right), right = std::max(rect.left, rect.right);
    const double bottom = std::min(rect.top, rect.bottom), top = std::max(rect.top, rect.bottom);
    // Non-finite or zero-area rectangles are skipped, and skipped links do not count toward
    // kPageLinkLimit.
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom) ||
        right - left <= 0 || top - bottom <= 0) {
      continue;  // nothing to point at
    }
    SourceLink s;
    s.link.x = left;
    // Top-left origin: on a 792-point page a link whose top is at 700 starts at y 92.
    s.link.y = page_height - top;
    s.link.width = right - left;
    s.link.height = top - bottom;

    FPDF_ACTION action = api.FPDFLink_GetAction(link);
    // The type is only asked for when there is an action; otherwise it holds the unsupported code.
    const unsigned long type = action ? api.FPDFAction_GetType(action) : kPdfActionUnsupported;
    // FPDFLink_GetDest also follows a GoTo action and resolves named destinations.
    if (FPDF_DEST dest = api.FPDFLink_GetDest(raster.handle(), link)) {
      s.link.kind = LinkKind::Internal;
      read_destination(raster, dest, s);
    } else if (action == nullptr) {
      s.link.kind = LinkKind::Unsupported;
    } else if (type == kPdfActionGoTo) {
      // A GoTo whose destination did not resolve stays internal but gets no dest_page.
      s.link.kind = LinkKind::Internal;  // a destination that names nothing
    } else if (type == kPdfActionUri) {
      s.link.kind = LinkKind::Uri;
      // May leave uri empty or set uri_too_long instead.
      read_uri(api, raster.handle(), action, s.link);
    } else if (type == kPdfActionLaunch) {
      s.link.kind = LinkKind::Launch;
    } else if (type == kPdfActionRemoteGoTo || type == kPdfActionEmbeddedGoTo) {
      s.link.kind = LinkKind::RemoteGoTo;
    } else {
      s.link.kind = LinkKind::Unsupported;
    }
    links.push_back(std::move(s));
  }
  return links;
}

// Keyed by (source, page), so one source page shown at several plan positions is read from PDFium
// once.
SourceLinks source_links(WorkerDocument& doc, const PlanSlot& slot) {
  const auto key = std::make_pair(slot.source, slot.page);
  if (const auto it = doc.link_cache.find(key); it != doc.link_cache.end()) return it->second;
  // A page with no known size is flipped using kDefaultPageSize's height.
  const double height = doc.source_page_size(slot.source, slot.page).value_or(kDefaultPageSize).height;
  auto links = std::make_shared<const std::vector<SourceLink>>(
      read_source_links(doc.sources[slot.source].rasterizer, slot.page, height));
  // First-in, first-out: at capacity the oldest inserted key is dropped before the new one goes
  // in, and the order list and map change together.
  if (doc.link_cache.size() >= kLinkCachePages && !doc.link_cache_order.empty()) {
    doc.link_cache.erase(doc.link_cache_order.front());
    doc.link_cache_order.pop_front();
  }
  doc.link_cache.emplace(key, links);
  doc.link_cache_order.push_back(key);
  return links;
}

}  // namespace

// The cached links carry source page numbers; only the placement below depends on the current
// plan.
SharedLinkLayer read_page_links(WorkerDocument& doc, std::uint64_t page_index) {
  if (page_index >= doc.plan.size() || !doc.plan[page_index] || doc.plan[page_index]->source >= doc.sources.size()) {
    return std::make_shared<const LinkLayer>();
  }
  // The slot is copied, so the lookups below do not hold a reference into the plan.
  const PlanSlot slot = *doc.plan[page_index];
  const SourceLinks links = source_links(doc, slot);
  // Where each destination page of this source shows now: its first position.
  std::map<std::size_t, std::uint64_t> shown_at;
  // The map holds each destination page once, however many links lead to it.
  for (const SourceLink& s : *links) {
    if (s.dest_page) shown_at.emplace(*s.dest_page, 0);
  }
  for (auto& [dest, position] : shown_at) {
    // The first plan position showing the same source page wins; if dest page 4 is shown at
    // positions 7 and 9, links lead to 7.
    const auto it = std::ranges::find_if(doc.plan, [&, dest = dest](const std::optional<PlanSlot>& p) {
      return p && p->source == slot.source && p->page == dest;
    });
    // plan.size() marks a page the plan does not show.
    position = it == doc.plan.end() ? doc.plan.size() : static_cast<std::uint64_t>(it - doc.plan.begin());
  }
  LinkLayer layer;
  layer.links.reserve(links->size());
  for (const SourceLink& s : *links) {
    PageLink link = s.link;
    if (s.dest_page) {
      // at() finds every dest_page here, since the loops above added each one.
      const std::uint64_t position = shown_at.at(*s.dest_page);
      if (position < doc.plan.size()) {
        link.page_index = position;
      } else {
        link.target_y.reset();  // the page is not shown: there is no place on it
      }
    }
    layer.links.push_back(std::move(link));
  }
  return std::make_shared<const LinkLayer>(std::move(layer));
}

}  // namespace pdf::source
