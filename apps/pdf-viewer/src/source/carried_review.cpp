/*
 * Turns a CarriedReview into one compact JSON object and reads it back. Writing builds the root
 * (format, version, review id, form) and three arrays through the per-record *_json helpers.
 * Reading checks the root first, then read_list passes each array element to its read_* function.
 * That function returns nothing for a malformed record, so only that record is dropped. Every
 * text, number and page goes through the member accessors, which apply the header's limits and
 * reject wrong types, non-finite numbers and invalid UTF-8. Both directions use the member names
 * in namespace m.
 */
#include "source/carried_review.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "velyn/utf8.h"
#include "velyn_ui/records/record_id.h"

namespace pdf::source {

namespace {

using nlohmann::json;
using pdf_actions::AnnoGeom;
using pdf_actions::Annotation;
using pdf_actions::Comment;
using pdf_actions::MarkupOrigin;
using pdf_actions::Point;
using pdf_actions::Reply;
using pdf_actions::Signature;
using pdf_actions::Stroke;

// Member names of the format; they are the stored format and never change.
namespace m {
constexpr const char* kFormat = "format";
constexpr const char* kVersion = "version";
constexpr const char* kReviewId = "review-id";
constexpr const char* kForm = "form";
constexpr const char* kAnnotations = "annotations";
constexpr const char* kComments = "comments";
constexpr const char* kSignatures = "signatures";
constexpr const char* kReplies = "replies";
constexpr const char* kId = "id";
constexpr const char* kPage = "page";
constexpr const char* kKind = "kind";
constexpr const char* kColor = "color";
constexpr const char* kAuthor = "author";
constexpr const char* kOrigin = "origin";
constexpr const char* kX = "x";
constexpr const char* kY = "y";
constexpr const char* kW = "w";
constexpr const char* kH = "h";
constexpr const char* kPoints = "points";
constexpr const char* kAnno = "anno";
constexpr const char* kBody = "body";
constexpr const char* kCreated = "created";
constexpr const char* kResolved = "resolved";
constexpr const char* kSigner = "signer";
constexpr const char* kDate = "date";
constexpr const char* kStrokes = "strokes";
}  // namespace m

// Reading compares only against kFormEditable, so a missing or unknown form string is taken as
// flattened.
constexpr const char* kFormEditable = "editable";
constexpr const char* kFormFlattened = "flattened";
constexpr const char* kKindHighlight = "highlight";
constexpr const char* kKindInk = "ink";
constexpr const char* kKindNote = "note";

// ---- writing ----

json points_json(const std::vector<Point>& points) {
  json out = json::array();
  for (const Point& p : points) out.push_back(json::array({p.x, p.y}));
  return out;
}

// Origin Here is left out of the record, and a record without the member is read through
// parse_origin of an empty text.
void put_origin(json& record, MarkupOrigin origin) {
  if (origin != MarkupOrigin::Here) record[m::kOrigin] = std::string(pdf_actions::origin_name(origin));
}

json annotation_json(const Annotation& a) {
  json r = json::object();
  r[m::kId] = a.id;
  r[m::kPage] = a.page;
  r[m::kColor] = std::string(pdf_actions::swatch_name(a.color));
  r[m::kAuthor] = a.author;
  // The geometry alternative decides the kind and its members; a geom holding none of the three
  // writes no kind, and read_annotation would then skip the record.
  if (const auto* h = std::get_if<AnnoGeom::Highlight>(&a.geom.value)) {
    r[m::kKind] = kKindHighlight;
    r[m::kX] = h->x;
    r[m::kY] = h->y;
    r[m::kW] = h->w;
    r[m::kH] = h->h;
  } else if (const auto* ink = std::get_if<AnnoGeom::Ink>(&a.geom.value)) {
    r[m::kKind] = kKindInk;
    r[m::kPoints] = points_json(ink->points);
  } else if (const auto* note = std::get_if<AnnoGeom::Note>(&a.geom.value)) {
    r[m::kKind] = kKindNote;
    r[m::kX] = note->x;
    r[m::kY] = note->y;
  }
  put_origin(r, a.origin);
  return r;
}

json comment_json(const Comment& c) {
  json r = json::object();
  r[m::kId] = c.id;
  // The member is written only when the comment names an annotation; read_comment leaves anno
  // empty when it is absent or not valid text.
  if (c.anno) r[m::kAnno] = *c.anno;
  r[m::kPage] = c.page;
  r[m::kAuthor] = c.author;
  r[m::kBody] = c.body;
  r[m::kCreated] = c.created;
  r[m::kResolved] = c.resolved;
  json replies = json::array();
  for (const Reply& reply : c.replies) {
    // A reply is stored with only its id, author and body; read_comment drops a reply whose id is
    // missing or empty.
    replies.push_back(json{{m::kId, reply.id}, {m::kAuthor, reply.author}, {m::kBody, reply.body}});
  }
  r[m::kReplies] = std::move(replies);
  put_origin(r, c.origin);
  return r;
}

json signature_json(const Signature& s) {
  json r = json::object();
  r[m::kId] = s.id;
  r[m::kPage] = s.page;
  r[m::kX] = s.x;
  r[m::kY] = s.y;
  r[m::kW] = s.w;
  r[m::kH] = s.h;
  r[m::kSigner] = s.signer;
  r[m::kDate] = s.date;
  // Null means the signature has no strokes and differs from an empty array: read_signature keeps
  // no strokes for null or a missing member, and an empty vector for [].
  if (s.strokes) {
    json strokes = json::array();
    for (const Stroke& stroke : *s.strokes) strokes.push_back(points_json(stroke));
    r[m::kStrokes] = std::move(strokes);
  } else {
    r[m::kStrokes] = nullptr;
  }
  put_origin(r, s.origin);
  return r;
}

// ---- reading: every accessor answers nothing for a missing or mistyped member ----

std::optional<std::string> text_member(const json& record, const char* key) {
  // Nothing is returned for a missing member, a non-string, a text over kCarriedReviewTextLimit
  // bytes or invalid UTF-8; callers then fall back to empty text or drop the record.
  const auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return std::nullopt;
  const auto& text = it->get_ref<const std::string&>();
  if (text.size() > kCarriedReviewTextLimit || !velyn::is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::optional<double> number_member(const json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end() || !it->is_number()) return std::nullopt;
  const double value = it->get<double>();
  // Non-finite values are refused so that no geometry read from a file carries infinity or NaN.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// A page number from 1.
std::optional<std::uint64_t> page_member(const json& record) {
  const auto it = record.find(m::kPage);
  if (it == record.end() || !it->is_number_integer()) return std::nullopt;
  // Unsigned and signed integers are read separately; either way 0 and negatives give nothing, so
  // -3 and 0 are refused and 5 gives page 5.
  if (it->is_number_unsigned()) {
    const auto page = it->get<std::uint64_t>();
    return page >= 1 ? std::optional(page) : std::nullopt;
  }
  const auto page = it->get<std::int64_t>();
  return page >= 1 ? std::optional(static_cast<std::uint64_t>(page)) : std::nullopt;
}

MarkupOrigin origin_member(const json& record) {
  return pdf_actions::parse_origin(text_member(record, m::kOrigin).value_or(""));
}

// [[x, y], ...]; any malformed point makes the whole list unreadable.
std::optional<std::vector<Point>> points_member(const json& value) {
  // The size is checked before reserve, so a hostile array cannot make the reservation exceed
  // kCarriedReviewPointLimit points.
  if (!value.is_array() || value.size() > kCarriedReviewPointLimit) return std::nullopt;
  std::vector<Point> points;
  points.reserve(value.size());
  for (const json& p : value) {
    if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) return std::nullopt;
    const Point point{p[0].get<double>(), p[1].get<double>()};
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return std::nullopt;
    points.push_back(point);
  }
  return points;
}

std::optional<Annotation> read_annotation(const json& r) {
  if (!r.is_object()) return std::nullopt;
  auto id = text_member(r, m::kId);
  auto page = page_member(r);
  auto kind = text_member(r, m::kKind);
  // An id must be present and non-empty, and page and kind are required; colour and author fall
  // back to parse_swatch("") and empty text.
  if (!id || id->empty() || !page || !kind) return std::nullopt;
  Annotation a;
  a.id = std::move(*id);
  a.page = *page;
  a.color = pdf_actions::parse_swatch(text_member(r, m::kColor).value_or(""));
  a.author = text_member(r, m::kAuthor).value_or("");
  a.origin = origin_member(r);
  if (*kind == kKindHighlight) {
    auto x = number_member(r, m::kX), y = number_member(r, m::kY);
    auto w = number_member(r, m::kW), h = number_member(r, m::kH);
    if (!x || !y || !w || !h) return std::nullopt;
    a.geom = AnnoGeom::Highlight{*x, *y, *w, *h};
  } else if (*kind == kKindInk) {
    const auto it = r.find(m::kPoints);
    if (it == r.end()) return std::nullopt;
    auto points = points_member(*it);
    if (!points) return std::nullopt;
    a.geom = AnnoGeom::Ink{std::move(*points)};
  } else if (*kind == kKindNote) {
    auto x = number_member(r, m::kX), y = number_member(r, m::kY);
    if (!x || !y) return std::nullopt;
    a.geom = AnnoGeom::Note{*x, *y};
  } else {
    // A kind this reader does not know, such as one from a later version, drops only this record.
    return std::nullopt;
  }
  return a;
}

std::optional<Comment> read_comment(const json& r) {
  if (!r.is_object()) return std::nullopt;
  auto id = text_member(r, m::kId);
  auto page = page_member(r);
  if (!id || id->empty() || !page) return std::nullopt;
  Comment c;
  c.id = std::move(*id);
  c.anno = text_member(r, m::kAnno);
  c.page = *page;
  c.author = text_member(r, m::kAuthor).value_or("");
  c.body = text_member(r, m::kBody).value_or("");
  // A created value that is not an integer leaves the default. An unsigned value above the int64
  // range is clamped, so 2^64-1 becomes INT64_MAX instead of wrapping negative.
  if (const auto it = r.find(m::kCreated); it != r.end() && it->is_number_integer()) {
    c.created = it->is_number_unsigned()
                    ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                          it->get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()))
                    : it->get<std::int64_t>();
  }
  if (const auto it = r.find(m::kResolved); it != r.end() && it->is_boolean()) c.resolved = it->get<bool>();
  if (const auto it = r.find(m::kReplies); it != r.end() && it->is_array()) {
    for (const json& reply : *it) {
      // The limit counts kept replies; malformed replies are skipped without counting toward it.
      if (c.replies.size() >= kCarriedReviewReplyLimit) break;
      if (!reply.is_object()) continue;
      auto reply_id = text_member(reply, m::kId);
      if (!reply_id || reply_id->empty()) continue;
      c.replies.push_back(Reply{std::move(*reply_id), text_member(reply, m::kAuthor).value_or(""),
                                text_member(reply, m::kBody).value_or("")});
    }
  }
  c.origin = origin_member(r);
  return c;
}

std::optional<Signature> read_signature(const json& r) {
  if (!r.is_object()) return std::nullopt;
  auto id = text_member(r, m::kId);
  auto page = page_member(r);
  auto x = number_member(r, m::kX), y = number_member(r, m::kY);
  auto w = number_member(r, m::kW), h = number_member(r, m::kH);
  if (!id || id->empty() || !page || !x || !y || !w || !h) return std::nullopt;
  Signature s;
  s.id = std::move(*id);
  s.page = *page;
  s.x = *x;
  s.y = *y;
  s.w = *w;
  s.h = *h;
  s.signer = text_member(r, m::kSigner).value_or("");
  s.date = text_member(r, m::kDate).value_or("");
  if (const auto it = r.find(m::kStrokes); it != r.end() && !it->is_null()) {
    // Both the stroke count and the sum of points over all strokes are capped. For example, two
    // strokes of 60,000 points fail at the second (120,000 > 100,000), and the whole signature is
    // dropped.
    if (!it->is_array() || it->size() > kCarriedReviewPointLimit) return std::nullopt;
    std::vector<Stroke> strokes;
    std::size_t total = 0;
    for (const json& stroke : *it) {
      auto points = points_member(stroke);
      if (!points) return std::nullopt;
      total += points->size();
      if (total > kCarriedReviewPointLimit) return std::nullopt;
      strokes.push_back(std::move(*points));
    }
    s.strokes = std::move(strokes);
  }
  s.origin = origin_member(r);
  return s;
}

template <class Record, class Read>
void read_list(const json& root, const char* key, std::vector<Record>& out, Read read) {
  const auto it = root.find(key);
  if (it == root.end() || !it->is_array()) return;
  for (const json& element : *it) {
    if (out.size() >= kCarriedReviewRecordLimit) return;
    if (auto record = read(element)) out.push_back(std::move(*record));
  }
}

// Every refusal of read_carried_review uses this one message prefix.
std::unexpected<velyn::Error> not_a_review(std::string_view why) {
  return velyn::fail(fmt::format("not a review: {}", why));
}

}  // namespace

// The root's member order here does not matter to the reader, which looks each member up by name.
std::string write_carried_review(const CarriedReview& review) {
  json root = json::object();
  root[m::kFormat] = std::string(kCarriedReviewFormat);
  root[m::kVersion] = kCarriedReviewVersion;
  root[m::kReviewId] = review.review_id;
  root[m::kForm] = review.form == SaveForm::Editable ? kFormEditable : kFormFlattened;
  json annotations = json::array();
  for (const Annotation& a : review.review.annotations) annotations.push_back(annotation_json(a));
  json comments = json::array();
  for (const Comment& c : review.review.comments) comments.push_back(comment_json(c));
  json signatures = json::array();
  for (const Signature& s : review.review.signatures) signatures.push_back(signature_json(s));
  root[m::kAnnotations] = std::move(annotations);
  root[m::kComments] = std::move(comments);
  root[m::kSignatures] = std::move(signatures);
  // Invalid UTF-8 in a record (never made here) is replaced, not thrown.
  return root.dump(-1, ' ', false, json::error_handler_t::replace);
}

velyn::Result<CarriedReview> read_carried_review(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kCarriedReviewByteLimit) return not_a_review("larger than the review limit");
  // Parsing without exceptions marks a failure as a discarded value, checked just below.
  const json root = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) return not_a_review("not JSON");
  if (!root.is_object()) return not_a_review("not a JSON object");
  // A missing or non-string format compares unequal, so the file is refused as another format.
  if (text_member(root, m::kFormat) != kCarriedReviewFormat) return not_a_review("another format");
  const auto version = root.find(m::kVersion);
  // Any integer version from 1 up is accepted, later ones included. Members this build does not
  // know are simply never looked up.
  if (version == root.end() || !version->is_number_integer() || version->get<std::int64_t>() < 1) {
    return not_a_review("no version");
  }
  CarriedReview out;
  auto review_id = text_member(root, m::kReviewId);
  // The review id is the one member besides format and version whose absence refuses the whole
  // file.
  if (!review_id || review_id->empty()) return not_a_review("no review id");
  out.review_id = std::move(*review_id);
  // An unknown or missing form reads as Flattened.
  out.form = text_member(root, m::kForm) == kFormEditable ? SaveForm::Editable : SaveForm::Flattened;
  read_list(root, m::kAnnotations, out.review.annotations, read_annotation);
  read_list(root, m::kComments, out.review.comments, read_comment);
  read_list(root, m::kSignatures, out.review.signatures, read_signature);
  return out;
}

// The import names carry a fixed prefix ("review:" or "file:") followed by the id or content hash
// as given.
std::string carried_review_marker(std::string_view review_id) { return fmt::format("review:{}", review_id); }

std::string file_markup_marker(std::string_view content_hash) { return fmt::format("file:{}", content_hash); }

// The name is derived from the namespace and the comment id alone. This is why carried_record_ids
// can recompute it when opening a file, to recognise the /State reply of an editable save as part
// of the review.
std::string state_reply_name(std::string_view comment_id) {
  return velyn_ui::record::RecordId::derived(kStateReplyNamespace, comment_id).to_string();
}

}  // namespace pdf::source
