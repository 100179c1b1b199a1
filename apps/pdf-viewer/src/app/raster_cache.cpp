/*
 * Keeps page rasters in a byte-budgeted, least-recently-used cache and works out the device widths
 * they are asked for at. entries_ holds the images, and by_recency_ orders their keys oldest tick
 * first. lookup and insert move a key to the newest end; evict_to_budget walks from the oldest.
 * Any removal of a key also forgets its request.
 */
#include "app/raster_cache.h"

#include <algorithm>
#include <cmath>

namespace pdf_app {

namespace {
std::uint64_t image_bytes(const velyn_ui::Image& image) { return std::uint64_t(image.width()) * image.height() * 4; }
}  // namespace

// Example: a 1000 × 800 window kept for 4 screens gives 4 × 2000 × 1600 × 4 = 51,200,000 bytes,
// inside the clamp. A non-finite product falls back to the maximum.
std::uint64_t raster_budget_for(double width, double height, double screens) {
  const double bytes = 4.0 * (2 * std::max(width, 0.0)) * (2 * std::max(height, 0.0)) * screens;
  if (!std::isfinite(bytes)) return kRasterCacheBytes;
  return std::clamp(static_cast<std::uint64_t>(bytes), kMinRasterCacheBytes, kRasterCacheBytes);
}

// Widths below 1 are raised first, so 0 asks for 2 and is clamped to 96. A width of 300 asks for
// 600.
std::uint32_t page_target_width(double logical_width) {
  const double t = std::round(std::max(logical_width, 1.0) * 2);
  if (!std::isfinite(t)) return kRasterMaxWidth;
  return static_cast<std::uint32_t>(std::clamp(t, double(kRasterMinWidth), double(kRasterMaxWidth)));
}

std::uint32_t thumbnail_target_width(double logical_width) {
  const double t = std::round(logical_width * 2);
  if (!std::isfinite(t)) return kThumbnailMaxWidth;
  return static_cast<std::uint32_t>(std::clamp(t, double(kRasterMinWidth), double(kThumbnailMaxWidth)));
}

std::uint32_t width_bucket(std::uint32_t target) {
  // Clamped first, as the worker snaps it: 5000 and 4096 both give 4080.
  const std::uint32_t steps = std::min(target, kRasterMaxWidth) / kRasterWidthStep;
  // Example: 110 gives 4 steps and so 96; 120 gives 5 steps and stays 120; 130 floors to 120.
  if (steps < 5) return kRasterMinWidth;
  return std::min(steps * kRasterWidthStep, kRasterMaxWidth);
}

const velyn_ui::Image* RasterCache::lookup(const RasterKey& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  // A fresh tick moves the key to the newest end of by_recency_, so eviction reaches it last.
  by_recency_.erase(it->second.tick);
  it->second.tick = ++tick_;
  it->second.last_used = frame_;
  by_recency_.emplace(it->second.tick, key);
  return &it->second.image;
}

void RasterCache::insert(const RasterKey& key, velyn_ui::Image image) {
  // Replacing a key first removes its bytes and recency slot, so neither is counted twice.
  if (auto it = entries_.find(key); it != entries_.end()) {
    bytes_ -= image_bytes(it->second.image);
    by_recency_.erase(it->second.tick);
    entries_.erase(it);
  }
  failed_.erase(key);
  const std::uint64_t size = image_bytes(image);
  // A raster that just arrived is kept through the next frame, which asked
  // for it and will show it; evicting it at once would re-request it forever.
  Entry entry{std::move(image), frame_ + 1, ++tick_};
  by_recency_.emplace(entry.tick, key);
  entries_.emplace(key, std::move(entry));
  bytes_ += size;
  evict_to_budget();
}

void RasterCache::evict_to_budget() {
  auto it = by_recency_.begin();
  // The loop stops when under budget or when only in-use entries remain, which can leave bytes_
  // above budget_.
  while (bytes_ > budget_ && it != by_recency_.end()) {
    auto entry = entries_.find(it->second);
    if (entry->second.last_used >= frame_) {
      ++it;  // shown in this frame: never evicted
      continue;
    }
    bytes_ -= image_bytes(entry->second.image);
    // Forgetting the request lets a later frame ask for the evicted page again.
    requested_.erase(entry->first);
    entries_.erase(entry);
    it = by_recency_.erase(it);
  }
}

void RasterCache::drop_entry(std::string_view entry) {
  // Every bucket of the entry goes, with its requests and failure times, so no retry delay holds
  // back the new render.
  const auto of_entry = [&](const RasterKey& key) { return key.entry == entry; };
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (!of_entry(it->first)) {
      ++it;
      continue;
    }
    bytes_ -= image_bytes(it->second.image);
    by_recency_.erase(it->second.tick);
    it = entries_.erase(it);
  }
  std::erase_if(requested_, of_entry);
  std::erase_if(failed_, [&](const auto& failure) { return of_entry(failure.first); });
}

void RasterCache::clear() {
  entries_.clear();
  by_recency_.clear();
  requested_.clear();
  failed_.clear();
  bytes_ = 0;
}

}  // namespace pdf_app
