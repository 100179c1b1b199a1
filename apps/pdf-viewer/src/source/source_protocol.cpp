/*
 * Sorts worker replies for the result queues, prices the large ones against the result budget, and
 * turns submission errors into text.
 */
#include "source/source_protocol.h"

namespace pdf::source {

bool is_large_reply(const SourceReply& reply) {
  // Failure replies count as large, so they take the same bounded queue as the results they stand
  // for, though they cost 0.
  return std::holds_alternative<PageRendered>(reply) || std::holds_alternative<PageTextRead>(reply) ||
         std::holds_alternative<PageRenderFailed>(reply) || std::holds_alternative<PageTextFailed>(reply) ||
         std::holds_alternative<PageLinksRead>(reply) || std::holds_alternative<PageLinksFailed>(reply);
}

std::uint64_t reply_cost(const SourceReply& reply) {
  // A reply whose image, layer or links are absent costs 0, just as failures and ordinary replies
  // do through the final return.
  if (const auto* rendered = std::get_if<PageRendered>(&reply)) {
    return rendered->image ? rendered->image->byte_size() : 0;
  }
  if (const auto* text = std::get_if<PageTextRead>(&reply)) {
    return text->layer ? text->layer->byte_size() : 0;
  }
  if (const auto* links = std::get_if<PageLinksRead>(&reply)) {
    return links->links ? links->links->byte_size() : 0;
  }
  return 0;
}

std::string SourceWorkerError::message() const {
  switch (kind) {
    case Kind::Stopped:
      return "the PDF source worker has stopped";
    case Kind::QueueFull:
      return "the PDF source worker queue is full";
    case Kind::ExhaustedIds:
      return "the PDF source worker has exhausted request ids";
    case Kind::Unavailable:
      // Only Unavailable adds its reason; the other kinds ignore it.
      return "the PDF source worker is unavailable: " + reason;
  }
  // Reached only when kind holds a value outside the enum; it gives an empty message.
  return {};
}

}  // namespace pdf::source
