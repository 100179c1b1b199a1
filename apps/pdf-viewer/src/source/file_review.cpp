#include "source/file_review.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QUtil.hh>

#include <string.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "source/markup_drawing.h"
#include "velyn/utf8.h"
#include "velyn_ui/records/record_id.h"

namespace pdf::source {

namespace {

using Handle = QPDFObjectHandle;
using pdf_actions::AnnoGeom;
using pdf_actions::Annotation;
using pdf_actions::Comment;
using pdf_actions::MarkupOrigin;
using pdf_actions::Point;
using pdf_actions::Reply;
using pdf_actions::Swatch;

// The annotation flag NoRotate (ISO 32000-1, table 165).
constexpr long long kAnnotationNoRotate = 1 << 4;

// The namespace of the ids of a file's foreign records.
constexpr std::string_view kFileMarkupNamespace = "pdf-viewer.file-markup:";

bool is_name(Handle value, const char* name) { return value.isName() && value.getName() == name; }

std::optional<double> number(Handle value) {
  if (!value.isNumber()) return std::nullopt;
  const double n = value.getNumericValue();
  if (!std::isfinite(n)) return std::nullopt;
  return n;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Strict: an odd length or an unpaired surrogate is no text.
std::optional<std::string> utf16be_to_utf8(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]) << 8 |
                                      static_cast<unsigned char>(bytes[i + 1]));
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    std::uint32_t cp = unit(i);
    if (cp >= 0xDC00 && cp <= 0xDFFF) return std::nullopt;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return std::nullopt;
      const std::uint32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    append_utf8(out, cp);
  }
  return out;
}

std::optional<std::string> text_of(Handle value) {
  if (!value.isString()) return std::nullopt;
  return decode_pdf_text(value.getStringValue());
}

std::string text_member(Handle dict, const char* key) { return text_of(dict.getKey(key)).value_or(""); }

// The smallest review-space rectangle holding the mapped points.
AnnoGeom::Highlight bounds(const PageFrame& frame, std::span<const std::pair<double, double>> corners) {
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  for (auto [x, y] : corners) {
    const Point p = frame.map(x, y);
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  return {left, top, right - left, bottom - top};
}

double clamp_unit(double v) { return std::clamp(v, 0.0, 1.0); }

// The swatch nearest to /C (grey, RGB or CMYK, components 0 to 1); yellow
// when the annotation has no usable colour.
Swatch nearest_swatch(Handle colour) {
  if (!colour.isArray()) return Swatch::Yellow;
  const int count = colour.getArrayNItems();
  if (count != 1 && count != 3 && count != 4) return Swatch::Yellow;
  std::array<double, 4> c{};
  for (int i = 0; i < count; ++i) {
    auto v = number(colour.getArrayItem(i));
    if (!v) return Swatch::Yellow;
    c[static_cast<std::size_t>(i)] = clamp_unit(*v);
  }
  std::array<double, 3> rgb{};
  if (count == 1) rgb = {c[0], c[0], c[0]};
  if (count == 3) rgb = {c[0], c[1], c[2]};
  if (count == 4) rgb = {(1 - c[0]) * (1 - c[3]), (1 - c[1]) * (1 - c[3]), (1 - c[2]) * (1 - c[3])};
  std::size_t best = 0;
  double best_distance = INFINITY;
  // A foreign colour becomes the nearest of the swatches as saves draw them.
  for (std::size_t s = 0; s < pdf_actions::kSwatchNames.size(); ++s) {
    const std::array<unsigned, 3> swatch = swatch_rgb(static_cast<Swatch>(s));
    double d = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      const double diff = rgb[k] * 255.0 - static_cast<double>(swatch[k]);
      d += diff * diff;
    }
    if (d < best_distance) {
      best_distance = d;
      best = s;
    }
  }
  return static_cast<Swatch>(best);
}

// The review states a reply can set (/StateModel /Review); Completed and
// Accepted resolve the thread, the others reopen it.
std::optional<bool> review_state(Handle reply) {
  Handle state = reply.getKey("/State");
  if (!state.isString()) return std::nullopt;
  Handle model = reply.getKey("/StateModel");
  const std::string name = state.getStringValue();
  if (model.isString() ? model.getStringValue() != "Review" : !model.isNull()) return std::nullopt;
  if (name == "Completed" || name == "Accepted") return true;
  if (name == "Rejected" || name == "Cancelled" || name == "None") return false;
  return std::nullopt;
}

// One /Annots entry that is a dictionary.
struct Item {
  mutable Handle dict;  // qpdf reads through non-const handles
  std::string subtype;  // without the slash; empty when missing
  std::optional<std::string> nm;
  std::optional<std::size_t> irt;    // the entry it replies to, on this page
  std::optional<std::size_t> popup;  // its popup entry, on this page
  std::optional<std::size_t> parent;  // popups: the entry they belong to
  bool group = false;                 // /RT /Group: grouped with, not a reply to, its /IRT
  bool copy = false;                  // the same object listed again: it goes with its first entry
  bool opaque = false;                // of no kind a review takes: never read, heads its own replies
};

// Reads the annotations of one page into the review.
class PageReader {
 public:
  PageReader(FileReview& out, std::size_t page, const PageFrame& frame, std::string_view content_hash,
             const std::string& file_marker, const std::unordered_set<std::string>& carried_ids,
             const std::string& carried_marker, std::size_t& records,
             const std::unordered_set<long long>* candidates)
      : out_(out), page_(page), frame_(frame), content_hash_(content_hash), file_marker_(file_marker),
        carried_ids_(carried_ids), carried_marker_(carried_marker), records_(records), candidates_(candidates) {}

  void read(Handle annots) {
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(0, annots.getArrayNItems())),
                              kFileReviewAnnotationsPerPage);
    items_.resize(count);
    std::map<QPDFObjGen, std::size_t> by_object;
    for (std::size_t i = 0; i < count; ++i) {
      Handle dict = annots.getArrayItem(static_cast<int>(i));
      if (candidates_ != nullptr && dict.isIndirect() && !candidates_->contains(dict.getObjectID())) {
        // Of no kind a review takes (its bytes said so): known by its
        // object, never parsed, so a reply to it stays with it.
        Item item;
        item.dict = dict;
        item.opaque = true;
        items_[i] = std::move(item);
        by_object.try_emplace(dict.getObjGen(), i);
        continue;
      }
      if (!dict.isDictionary()) continue;
      Item item;
      item.dict = dict;
      Handle subtype = dict.getKey("/Subtype");
      if (subtype.isName()) item.subtype = subtype.getName().substr(1);
      item.nm = text_of(dict.getKey("/NM"));
      item.group = is_name(dict.getKey("/RT"), "/Group");
      items_[i] = std::move(item);
      if (dict.isIndirect()) by_object.try_emplace(dict.getObjGen(), i);
    }
    auto on_page = [&](Handle ref) -> std::optional<std::size_t> {
      if (!ref.isIndirect()) return std::nullopt;
      auto it = by_object.find(ref.getObjGen());
      return it == by_object.end() ? std::nullopt : std::optional(it->second);
    };
    std::map<std::string, std::size_t> names;
    for (std::size_t i = 0; i < count; ++i) {
      if (!items_[i]) continue;
      Item& item = *items_[i];
      if (item.opaque) {
        if (by_object.at(item.dict.getObjGen()) != i) item.copy = true;
        continue;
      }
      item.irt = on_page(item.dict.getKey("/IRT"));
      if (item.irt == i) item.irt.reset();
      auto popup = on_page(item.dict.getKey("/Popup"));
      if (popup && items_[*popup] && items_[*popup]->subtype == "Popup") item.popup = popup;
      if (item.subtype == "Popup") item.parent = on_page(item.dict.getKey("/Parent"));
      // Entries of the same object share its fate: the later ones are listed
      // with the first.
      if (item.dict.isIndirect()) {
        const std::size_t first = by_object.at(item.dict.getObjGen());
        if (first != i) {
          copies_[first].push_back(i);
          item.copy = true;
        }
      }
      if (item.nm && !item.copy) ++names[*item.nm];
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (items_[i] && items_[i]->nm && names[*items_[i]->nm] == 1) unique_nm_.insert(i);
    }

    // Threads: every entry that is not a reply heads one; replies (notes
    // with an /IRT) join the head their /IRT chain ends at. A chain that loops or runs too deep
    // belongs to no thread and stays on the page.
    std::map<std::size_t, std::vector<std::size_t>> threads;
    for (std::size_t i = 0; i < count; ++i) {
      if (!items_[i] || items_[i]->copy || items_[i]->subtype == "Popup") continue;
      if (auto head = head_of(i)) threads[*head].push_back(i);
    }
    for (auto& [head, members] : threads) take_thread(head, members);
    finish_popups();
  }

 private:
  std::optional<std::size_t> head_of(std::size_t i) const {
    std::size_t current = i;
    std::set<std::size_t> seen{i};
    for (std::size_t depth = 0; depth <= kFileReviewReplyDepth; ++depth) {
      const Item& item = *items_[current];
      // Replies are notes; other markup that names an /IRT is its own.
      if (!item.irt || item.group || item.subtype != "Text") return current;
      const std::size_t next = *item.irt;
      if (!items_[next] || !seen.insert(next).second) return std::nullopt;
      current = next;
    }
    return std::nullopt;
  }

  bool carried(std::size_t i) const { return items_[i]->nm && carried_ids_.contains(*items_[i]->nm); }

  // The annotation's name in ids: its /NM when no other entry of the page
  // has it, else its position.
  std::string key_of(std::size_t i) const {
    if (unique_nm_.contains(i)) return fmt::format("page {} name {}", page_ + 1, *items_[i]->nm);
    return fmt::format("page {} index {}", page_ + 1, i);
  }
  std::string id_of(std::size_t i, std::string_view part) const {
    return velyn_ui::record::RecordId::derived(fmt::format("{}{}", kFileMarkupNamespace, content_hash_),
                                               fmt::format("{} {}", key_of(i), part))
        .to_string();
  }

  void take(std::size_t i, const std::string& marker) {
    if (!taken_.try_emplace(i, marker).second) return;
    if (auto it = copies_.find(i); it != copies_.end()) {
      for (std::size_t copy : it->second) taken_.try_emplace(copy, marker);
    }
    if (items_[i]->popup) take(*items_[i]->popup, marker);
  }

  void take_thread(std::size_t head, const std::vector<std::size_t>& members) {
    // `members` is in page order and holds the head.
    if (carried(head)) {
      // What another reader answered on a thread of the review is not in the
      // review: each answer is a thread of its own, so that restoring the
      // review hides nothing it does not hold.
      std::vector<std::size_t> answers;
      for (std::size_t i : members) {
        if (carried(i)) take(i, carried_marker_);
        else answers.push_back(i);
      }
      for (std::size_t i : answers) take_thread(i, {i});
      return;
    }
    // A reply of this review on another reader's thread goes with the review.
    std::vector<std::size_t> replies;
    for (std::size_t i : members) {
      if (i == head) continue;
      if (carried(i)) take(i, carried_marker_);
      else replies.push_back(i);
    }
    const Item& item = *items_[head];
    std::vector<Annotation> made;
    if (item.subtype == "Highlight") made = highlights(head);
    else if (item.subtype == "Ink") made = inks(head);
    else if (item.subtype == "Text" || item.subtype == "FreeText") made = note(head);
    if (made.empty()) return;  // not ours to draw: the page keeps it

    const bool needs_comment =
        item.subtype == "Text" || item.subtype == "FreeText" || !replies.empty() ||
        !text_member(item.dict, "/Contents").empty();
    // Past the limit the rest stays on its pages.
    if (records_ + made.size() + (needs_comment ? 1 : 0) > kFileReviewRecordLimit) return;
    if (needs_comment) {
      Comment comment;
      comment.id = id_of(head, "comment");
      comment.anno = made.front().id;
      comment.page = page_ + 1;
      comment.author = text_member(item.dict, "/T");
      comment.body = text_member(item.dict, "/Contents");
      comment.created = static_cast<std::int64_t>(out_.foreign.comments.size() + 1);  // reading order
      comment.origin = MarkupOrigin::File;
      for (std::size_t r : replies) {
        const Item& reply = *items_[r];
        if (auto state = review_state(reply.dict)) {
          comment.resolved = *state;  // the last state set wins
          continue;
        }
        if (comment.replies.size() >= kCarriedReviewReplyLimit) continue;
        comment.replies.push_back(
            Reply{id_of(r, "reply"), text_member(reply.dict, "/T"), text_member(reply.dict, "/Contents")});
      }
      out_.foreign.comments.push_back(std::move(comment));
      ++records_;
    }
    records_ += made.size();
    for (Annotation& a : made) out_.foreign.annotations.push_back(std::move(a));
    take(head, file_marker_);
    for (std::size_t r : replies) take(r, file_marker_);
  }

  Annotation base(std::size_t i, std::size_t part) const {
    Annotation a;
    a.id = id_of(i, fmt::format("part {}", part));
    a.page = page_ + 1;
    a.color = nearest_swatch(items_[i]->dict.getKey("/C"));
    a.author = text_member(items_[i]->dict, "/T");
    a.origin = MarkupOrigin::File;
    return a;
  }

  // One highlight per quadrilateral; the annotation's rectangle when it has
  // no readable quadrilateral.
  std::vector<Annotation> highlights(std::size_t i) const {
    std::vector<Annotation> made;
    Handle quads = items_[i]->dict.getKey("/QuadPoints");
    if (quads.isArray()) {
      const std::size_t n = static_cast<std::size_t>(std::max(0, quads.getArrayNItems())) / 8;
      for (std::size_t q = 0; q < std::min(n, kFileReviewPartsPerAnnotation); ++q) {
        std::array<std::pair<double, double>, 4> corners{};
        bool ok = true;
        for (std::size_t k = 0; k < 4 && ok; ++k) {
          auto x = number(quads.getArrayItem(static_cast<int>(q * 8 + k * 2)));
          auto y = number(quads.getArrayItem(static_cast<int>(q * 8 + k * 2 + 1)));
          ok = x && y;
          if (ok) corners[k] = {*x, *y};
        }
        if (!ok) continue;
        Annotation a = base(i, made.size());
        a.geom = bounds(frame_, corners);
        made.push_back(std::move(a));
      }
    }
    if (made.empty()) {
      if (auto rect = box_of(items_[i]->dict.getKey("/Rect")); rect && !rect->empty()) {
        const std::array<std::pair<double, double>, 2> corners{{{rect->left, rect->bottom}, {rect->right, rect->top}}};
        Annotation a = base(i, 0);
        a.geom = bounds(frame_, corners);
        made.push_back(std::move(a));
      }
    }
    return made;
  }

  // One ink record per stroke of /InkList; malformed strokes are skipped.
  std::vector<Annotation> inks(std::size_t i) const {
    std::vector<Annotation> made;
    Handle list = items_[i]->dict.getKey("/InkList");
    if (!list.isArray()) return made;
    std::size_t points_left = kFileReviewPointsPerAnnotation;
    const std::size_t strokes = std::min<std::size_t>(static_cast<std::size_t>(std::max(0, list.getArrayNItems())),
                                                      kFileReviewPartsPerAnnotation);
    for (std::size_t s = 0; s < strokes && points_left > 0; ++s) {
      Handle stroke = list.getArrayItem(static_cast<int>(s));
      if (!stroke.isArray()) continue;
      const std::size_t pairs =
          std::min(static_cast<std::size_t>(std::max(0, stroke.getArrayNItems())) / 2, points_left);
      std::vector<Point> points;
      points.reserve(pairs);
      for (std::size_t p = 0; p < pairs; ++p) {
        auto x = number(stroke.getArrayItem(static_cast<int>(p * 2)));
        auto y = number(stroke.getArrayItem(static_cast<int>(p * 2 + 1)));
        if (!x || !y) {
          points.clear();
          break;
        }
        points.push_back(frame_.map(*x, *y));
      }
      if (points.empty()) continue;
      points_left -= points.size();
      Annotation a = base(i, made.size());
      a.geom = AnnoGeom::Ink{std::move(points)};
      made.push_back(std::move(a));
    }
    return made;
  }

  // A note at the top-left corner of the annotation's rectangle as shown; one
  // that keeps its icon upright (NoRotate) is shown from the upper-left corner
  // of its rectangle in user space, however the page is turned.
  std::vector<Annotation> note(std::size_t i) const {
    auto rect = box_of(items_[i]->dict.getKey("/Rect"));
    if (!rect) return {};
    Annotation a = base(i, 0);
    Handle flags = items_[i]->dict.getKey("/F");
    if (flags.isInteger() && (flags.getIntValue() & kAnnotationNoRotate) != 0) {
      const Point at = frame_.map(rect->left, rect->top);
      a.geom = AnnoGeom::Note{at.x, at.y};
    } else {
      const std::array<std::pair<double, double>, 2> corners{{{rect->left, rect->bottom}, {rect->right, rect->top}}};
      const AnnoGeom::Highlight at = bounds(frame_, corners);
      a.geom = AnnoGeom::Note{at.x, at.y};
    }
    return {std::move(a)};
  }

  // Popups go with the entry they belong to, whichever side names the other.
  void finish_popups() {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (!items_[i] || !items_[i]->parent || taken_.contains(i)) continue;
      if (auto it = taken_.find(*items_[i]->parent); it != taken_.end()) take(i, std::string(it->second));
    }
    for (const auto& [index, marker] : taken_) {
      out_.takeover.push_back(FileAnnotation{page_, index, items_[index]->subtype, marker});
    }
  }

  FileReview& out_;
  std::size_t page_;
  const PageFrame& frame_;
  std::string_view content_hash_;
  const std::string& file_marker_;
  const std::unordered_set<std::string>& carried_ids_;
  const std::string& carried_marker_;
  std::size_t& records_;
  const std::unordered_set<long long>* candidates_;  // null: every entry is read
  std::vector<std::optional<Item>> items_;
  std::set<std::size_t> unique_nm_;
  std::map<std::size_t, std::vector<std::size_t>> copies_;
  std::map<std::size_t, std::string> taken_;  // entry -> marker, in page order
};

// Collects a stream's decoded bytes, stopping the decoding once they pass
// kCarriedReviewByteLimit.
class BoundedSink final : public Pipeline {
 public:
  BoundedSink() : Pipeline("carried review", nullptr) {}
  void write(unsigned char const* data, size_t len) override {
    if (len > kCarriedReviewByteLimit - std::min(bytes_.size(), kCarriedReviewByteLimit)) {
      exceeded_ = true;
      throw std::length_error("the review attachment is over its limit");
    }
    bytes_.insert(bytes_.end(), data, data + len);
  }
  void finish() override {}
  bool exceeded() const { return exceeded_; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  bool exceeded_ = false;
};

std::optional<CarriedReview> read_attachment(QPDF& pdf) {
  Handle names = pdf.getRoot().getKey("/Names");
  if (!names.isDictionary()) return std::nullopt;
  Handle files = names.getKey("/EmbeddedFiles");
  if (!files.isDictionary()) return std::nullopt;
  QPDFNameTreeObjectHelper tree(files, pdf, /*auto_repair=*/false);
  Handle spec;
  if (!tree.findObject(std::string(kCarriedReviewFileName), spec) || !spec.isDictionary()) return std::nullopt;
  Handle embedded = spec.getKey("/EF");
  if (!embedded.isDictionary()) return std::nullopt;
  Handle stream = embedded.getKey("/UF");
  if (!stream.isStream()) stream = embedded.getKey("/F");
  if (!stream.isStream()) return std::nullopt;
  BoundedSink sink;
  bool piped = false;
  try {
    piped = stream.pipeStreamData(&sink, 0, qpdf_dl_generalized, /*suppress_warnings=*/true, /*will_retry=*/false);
  } catch (const std::exception&) {
    piped = false;
  }
  if (!piped || sink.exceeded()) return std::nullopt;
  auto review = read_carried_review(sink.bytes());
  if (!review) return std::nullopt;
  return std::move(*review);
}

std::unordered_set<std::string> carried_record_ids(const CarriedReview& carried) {
  std::unordered_set<std::string> ids;
  if (carried.form != SaveForm::Editable) return ids;  // its markup is page content
  for (const Annotation& a : carried.review.annotations) ids.insert(a.id);
  for (const Comment& c : carried.review.comments) {
    ids.insert(c.id);
    ids.insert(state_reply_name(c.id));
    for (const Reply& r : c.replies) ids.insert(r.id);
  }
  for (const auto& s : carried.review.signatures) ids.insert(s.id);
  return ids;
}

bool pdf_whitespace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool pdf_delimiter(char c) {
  return pdf_whitespace(c) || c == '/' || c == '[' || c == ']' || c == '<' || c == '>' || c == '(' || c == ')' ||
         c == '{' || c == '}' || c == '%';
}

std::size_t find_from(std::string_view bytes, std::string_view token, std::size_t from) {
  if (from >= bytes.size()) return std::string_view::npos;
  // memmem, unlike find, does not stop at every '/' of a PDF.
  const void* at = ::memmem(bytes.data() + from, bytes.size() - from, token.data(), token.size());
  return at == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(at) - bytes.data());
}

// The number of the object whose body holds `at`: the nearest "N G obj"
// in [floor, at) with no "endobj" after it.
std::optional<long long> enclosing_object(std::string_view bytes, std::size_t at, std::size_t floor) {
  const std::string_view window = bytes.substr(floor, at - floor);
  const std::size_t obj = window.rfind("obj");
  if (obj == std::string_view::npos || obj == 0) return std::nullopt;
  if (window.find("endobj", obj > 3 ? obj - 3 : 0) != std::string_view::npos) return std::nullopt;
  std::size_t i = obj;
  auto skip_space = [&] {
    const std::size_t before = i;
    while (i > 0 && pdf_whitespace(window[i - 1])) --i;
    return i < before;
  };
  auto digits = [&] {
    const std::size_t end = i;
    while (i > 0 && window[i - 1] >= '0' && window[i - 1] <= '9' && end - i < 12) --i;
    return i < end ? std::optional(window.substr(i, end - i)) : std::nullopt;
  };
  if (!skip_space() || !digits() || !skip_space()) return std::nullopt;
  const auto number = digits();
  if (!number || (i > 0 && !pdf_delimiter(window[i - 1]))) return std::nullopt;
  return std::stoll(std::string(*number));
}

// What a look at the raw bytes tells before any parsing.
struct ByteScan {
  // Whether the file may hold what this reader takes: an embedded file, an
  // annotation of a kind it converts, or objects it cannot see without
  // parsing (compressed object streams); never for a protected file (its
  // trailer names its /Encrypt dictionary).
  bool may_hold = false;
  // The objects whose own bytes name a subtype a review may take (a popup, a
  // stamp a save wrote): annotations of other objects are left unread, which
  // spares parsing the many links of a long document. None when any object
  // may hide (compressed objects, a name spelled with #-escapes, an object
  // whose header was not found).
  std::optional<std::unordered_set<long long>> candidates;
  // The objects whose bytes name /Kids (page tree nodes) and /Annots (pages
  // with annotations), when every one was found: the page tree can then be
  // walked without parsing the pages that have no annotations.
  std::optional<std::unordered_set<long long>> nodes;
  std::optional<std::unordered_set<long long>> annotated;
};

// The objects whose bytes hold the name `token` (followed by a delimiter);
// none when one of them has no header to be found. Linear in the bytes.
std::optional<std::unordered_set<long long>> objects_naming(std::string_view bytes, std::string_view token) {
  std::unordered_set<long long> found;
  std::size_t last_at = 0;
  std::optional<long long> last_object;
  for (std::size_t at = find_from(bytes, token, 0); at != std::string_view::npos; at = find_from(bytes, token, at + 1)) {
    const std::size_t end = at + token.size();
    if (end < bytes.size() && !pdf_delimiter(bytes[end])) continue;
    std::optional<long long> object;
    if (last_object && find_from(bytes.substr(0, at), "obj", last_at) == std::string_view::npos) {
      object = last_object;
    } else {
      const std::size_t floor =
          std::max(last_object ? last_at : 0, at > kObjectHeaderWindow ? at - kObjectHeaderWindow : 0);
      object = enclosing_object(bytes, at, floor);
    }
    if (!object) return std::nullopt;
    found.insert(*object);
    last_at = at;
    last_object = object;
  }
  return found;
}

ByteScan scan_bytes(std::string_view bytes) {
  ByteScan scan;
  if (find_from(bytes, "/Encrypt", 0) != std::string_view::npos) return scan;
  const bool compressed = find_from(bytes, "/ObjStm", 0) != std::string_view::npos;
  scan.may_hold = compressed || find_from(bytes, "/EmbeddedFiles", 0) != std::string_view::npos;
  std::unordered_set<long long> candidates;
  bool complete = !compressed;
  std::size_t last_at = 0;
  std::optional<long long> last_object;
  constexpr std::string_view kSubtype = "/Subtype";
  constexpr std::array<std::string_view, 4> kKinds = {"Highlight", "Ink", "Text", "FreeText"};
  constexpr std::array<std::string_view, 2> kAccompanying = {"Popup", "Stamp"};
  for (std::size_t at = find_from(bytes, kSubtype, 0); at != std::string_view::npos;
       at = find_from(bytes, kSubtype, at + 1)) {
    std::size_t name = at + kSubtype.size();
    while (name < bytes.size() && pdf_whitespace(bytes[name])) ++name;
    if (name >= bytes.size() || bytes[name] != '/') continue;
    std::size_t end = ++name;
    while (end < bytes.size() && !pdf_delimiter(bytes[end])) ++end;
    const std::string_view kind = bytes.substr(name, end - name);
    const bool escaped = kind.find('#') != std::string_view::npos;
    const bool converted = std::find(kKinds.begin(), kKinds.end(), kind) != kKinds.end();
    scan.may_hold = scan.may_hold || escaped || converted;
    if (!complete) continue;
    if (escaped) {
      complete = false;
    } else if (converted || std::find(kAccompanying.begin(), kAccompanying.end(), kind) != kAccompanying.end()) {
      // Each byte is looked at once: with no "obj" (a header, or an endobj)
      // since the last subtype, this one is in the same object.
      std::optional<long long> object;
      if (last_object && find_from(bytes.substr(0, at), "obj", last_at) == std::string_view::npos) {
        object = last_object;
      } else {
        const std::size_t floor = std::max(last_object ? last_at : 0, at > kObjectHeaderWindow ? at - kObjectHeaderWindow : 0);
        object = enclosing_object(bytes, at, floor);
      }
      if (object) {
        candidates.insert(*object);
        last_at = at;
        last_object = object;
      } else {
        complete = false;
      }
    }
  }
  if (complete) scan.candidates = std::move(candidates);
  if (scan.may_hold && scan.candidates) {
    scan.nodes = objects_naming(bytes, "/Kids");
    if (scan.nodes) scan.annotated = objects_naming(bytes, "/Annots");
  }
  return scan;
}

// A page of the file by its position in the page tree.
struct NumberedPage {
  std::size_t index = 0;
  Handle page;
};

// The pages that may have annotations, found by walking the page tree and
// parsing only its nodes and those pages (`scan` says which objects they are).
// None when the tree does not walk cleanly (a kid not by reference, a loop,
// too deep, or a leaf count unlike the root's /Count): the caller then asks
// qpdf for every page.
std::optional<std::vector<NumberedPage>> annotated_pages(QPDF& pdf, const ByteScan& scan) {
  if (!scan.nodes || !scan.annotated) return std::nullopt;
  Handle root = pdf.getRoot().getKey("/Pages");
  if (!root.isIndirect() || !scan.nodes->contains(root.getObjectID()) || !root.isDictionary()) return std::nullopt;
  std::vector<NumberedPage> pages;
  std::size_t leaves = 0;
  std::set<QPDFObjGen> visited{root.getObjGen()};
  struct Level {
    Handle kids;
    int next = 0;
  };
  std::vector<Level> stack{{root.getKey("/Kids")}};
  while (!stack.empty()) {
    Level& level = stack.back();
    if (!level.kids.isArray() || level.next >= level.kids.getArrayNItems()) {
      stack.pop_back();
      continue;
    }
    Handle kid = level.kids.getArrayItem(level.next++);
    if (!kid.isIndirect()) return std::nullopt;
    if (scan.nodes->contains(kid.getObjectID())) {
      if (stack.size() >= kPageTreeDepthLimit || !visited.insert(kid.getObjGen()).second) return std::nullopt;
      stack.push_back({kid.getKey("/Kids")});
      continue;
    }
    if (scan.annotated->contains(kid.getObjectID()) && leaves < kFileReviewPageLimit) pages.push_back({leaves, kid});
    ++leaves;
  }
  Handle count = root.getKey("/Count");
  if (!count.isInteger() || count.getIntValue() != static_cast<long long>(leaves)) return std::nullopt;
  return pages;
}

// Every page, as qpdf finds them.
std::vector<NumberedPage> all_pages(QPDF& pdf) {
  std::vector<NumberedPage> pages;
  const std::vector<Handle> all = pdf.getAllPages();
  for (std::size_t p = 0; p < std::min(all.size(), kFileReviewPageLimit); ++p) pages.push_back({p, all[p]});
  return pages;
}

}  // namespace

std::optional<std::string> decode_pdf_text(std::string_view bytes) {
  if (bytes.size() > 4 * kFileReviewTextLimit) return std::nullopt;
  std::optional<std::string> text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF) {
    text = utf16be_to_utf8(bytes.substr(2));
  } else if (bytes.starts_with("\xEF\xBB\xBF")) {
    text = std::string(bytes.substr(3));
  } else {
    text = QUtil::pdf_doc_to_utf8(std::string(bytes));
  }
  while (text && !text->empty() && text->back() == '\0') text->pop_back();
  if (!text || text->size() > kFileReviewTextLimit || text->find('\0') != std::string::npos ||
      !velyn::is_valid_utf8(*text)) {
    return std::nullopt;
  }
  return text;
}

FileReview read_file_review(std::span<const std::uint8_t> pdf_bytes, std::string_view content_hash) {
  FileReview out;
  const ByteScan scan = scan_bytes(std::string_view(reinterpret_cast<const char*>(pdf_bytes.data()), pdf_bytes.size()));
  if (!scan.may_hold) return out;
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("opened PDF", reinterpret_cast<const char*>(pdf_bytes.data()), pdf_bytes.size());
    if (pdf.isEncrypted()) return out;  // a protected file's markup stays on its pages

    try {
      out.carried = read_attachment(pdf);
    } catch (const std::exception&) {
      out.carried.reset();  // a broken attachment costs only itself
    }
    const std::unordered_set<std::string> carried_ids =
        out.carried ? carried_record_ids(*out.carried) : std::unordered_set<std::string>{};
    const std::string carried_marker = out.carried ? carried_review_marker(out.carried->review_id) : std::string();
    const std::string file_marker = file_markup_marker(content_hash);

    std::optional<std::vector<NumberedPage>> walked;
    try {
      walked = annotated_pages(pdf, scan);
    } catch (const std::exception&) {
      walked.reset();
    }
    const std::vector<NumberedPage> pages = walked ? std::move(*walked) : all_pages(pdf);
    std::size_t records = 0;
    for (const NumberedPage& numbered : pages) {
      const std::size_t p = numbered.index;
      Handle page = numbered.page;
      if (!page.isDictionary()) continue;
      Handle annots = page.getKey("/Annots");
      if (!annots.isArray() || annots.getArrayNItems() == 0) continue;
      const PageFrame frame = frame_of(page);
      // A page is read whole or not at all: records without their take-over
      // would show twice.
      const std::size_t annotations = out.foreign.annotations.size();
      const std::size_t comments = out.foreign.comments.size();
      const std::size_t taken = out.takeover.size();
      const std::size_t counted = records;
      try {
        PageReader reader(out, p, frame, content_hash, file_marker, carried_ids, carried_marker, records,
                          scan.candidates ? &*scan.candidates : nullptr);
        reader.read(annots);
      } catch (const std::exception&) {
        out.foreign.annotations.resize(annotations);
        out.foreign.comments.resize(comments);
        out.takeover.resize(taken);
        records = counted;
      }
    }
  } catch (const std::exception&) {
    // Unreadable to qpdf: whatever was found before stays.
  }
  return out;
}

}  // namespace pdf::source
