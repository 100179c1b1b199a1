#include "source/navigation_pass.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace pdf::source {
namespace {

// A destination is a page and at most five numbers or names (/FitR).
constexpr int kDestinationItems = 6;

using Handle = QPDFObjectHandle;

// A copy of a number, name, string, boolean or null that belongs to no file;
// anything else becomes null.
Handle copy_scalar(Handle value) {
  if (value.isInteger()) return Handle::newInteger(value.getIntValue());
  if (value.isReal()) return Handle::newReal(value.getRealValue());
  if (value.isName()) return Handle::newName(value.getName());
  if (value.isString()) return Handle::newString(value.getStringValue());
  if (value.isBool()) return Handle::newBool(value.getBoolValue());
  return Handle::newNull();
}

bool is_name(Handle value, const char* name) { return value.isName() && value.getName() == name; }

// Where a link annotation or an outline entry leads.
struct Target {
  enum class Kind { None, Internal, Other };
  Kind kind = Kind::None;
  Handle dest;          // Internal: as written (an array, a name or a string)
  bool action = false;  // Internal: written as a GoTo action rather than /Dest
};

Target target_of(Handle item) {
  if (item.hasKey("/Dest")) return {Target::Kind::Internal, item.getKey("/Dest"), false};
  Handle action = item.getKey("/A");
  if (!action.isDictionary()) return {};
  if (is_name(action.getKey("/S"), "/GoTo")) return {Target::Kind::Internal, action.getKey("/D"), true};
  return {Target::Kind::Other, {}, true};
}

// A URI action as a new direct dictionary; uninitialised for any other action.
Handle copy_uri_action(Handle action) {
  if (!action.isDictionary() || !is_name(action.getKey("/S"), "/URI")) return {};
  Handle uri = action.getKey("/URI");
  if (!uri.isString()) return {};
  Handle copy = Handle::newDictionary();
  copy.replaceKey("/S", Handle::newName("/URI"));
  copy.replaceKey("/URI", Handle::newString(uri.getStringValue()));
  return copy;
}

// A source PDF as read for its navigation.
struct SourceView {
  QPDF pdf;
  std::vector<Handle> pages;
  std::map<QPDFObjGen, std::size_t> page_index;
  std::unique_ptr<QPDFNameTreeObjectHelper> named;  // the /Names /Dests tree, once looked at
  bool named_read = false;
  bool pages_read = false;
  bool pages_usable = false;
};

struct OutlineEntry {
  std::string title;  // bytes as written (PDFDocEncoding or UTF-16BE)
  std::optional<Handle> dest;
  Handle action;  // a URI action, or uninitialised
  Handle color;   // /C, or uninitialised
  std::optional<long long> flags;
  bool open = false;
  std::vector<OutlineEntry> kids;
};

class Navigator {
 public:
  Navigator(QPDF& pdf, const std::vector<Handle>& pages, std::span<const SavedPage> layout,
            std::span<const SourcePdf> sources)
      : pdf_(pdf), pages_(pages), layout_(layout), sources_(sources), views_(sources.size()),
        opened_(sources.size(), false) {
    for (std::size_t i = 0; i < layout.size(); ++i) {
      first_copy_.try_emplace({layout[i].source, layout[i].page}, i);
      saved_index_.try_emplace(pages[i].getObjGen(), i);
    }
  }

  void carry_links() {
    std::set<QPDFObjGen> placed;  // link annotations already on a saved page
    for (std::size_t i = 0; i < layout_.size(); ++i) {
      Handle page = pages_[i];
      Handle annots = page.getKey("/Annots");
      if (!annots.isArray() || annots.getArrayNItems() == 0) continue;
      const std::vector<Handle> copied = annots.getArrayAsVector();
      const std::size_t source = layout_[i].source;
      const std::vector<Handle> originals = source_annotations(source, layout_[i].page);
      const bool paired = matches(copied, originals);
      std::vector<Handle> kept;
      kept.reserve(copied.size());
      for (std::size_t k = 0; k < copied.size(); ++k) {
        Handle annot = copied[k];
        if (!annot.isDictionary() || !is_name(annot.getKey("/Subtype"), "/Link")) {
          kept.push_back(annot);
          continue;
        }
        // The source's own link when PDFium's copy lines up with it; PDFium's
        // copy alone otherwise (its target only when that is a saved page).
        const Target target = target_of(paired ? originals[k] : annot);
        if (target.kind != Target::Kind::Internal) {
          kept.push_back(annot);
          continue;
        }
        const std::optional<Handle> dest = paired ? map_source_dest(source, target.dest) : map_saved_dest(target.dest);
        if (!dest) continue;  // its page is not in the saved file
        if (annot.isIndirect() && !placed.insert(annot.getObjGen()).second) {
          annot = pdf_.makeIndirectObject(annot.shallowCopy());  // a duplicated page gets its own link
        }
        if (target.action) {
          Handle action = Handle::newDictionary();
          action.replaceKey("/S", Handle::newName("/GoTo"));
          action.replaceKey("/D", *dest);
          annot.replaceKey("/A", action);
          annot.removeKey("/Dest");
        } else {
          annot.replaceKey("/Dest", *dest);
          annot.removeKey("/A");
        }
        if (annot.hasKey("/P")) annot.replaceKey("/P", page);
        kept.push_back(annot);
      }
      page.replaceKey("/Annots", Handle::newArray(kept));
    }
  }

  void carry_outline() {
    std::vector<OutlineEntry> entries;
    bool use_outlines = false;
    for (std::size_t s = 0; s < sources_.size(); ++s) {
      if (!used(s)) continue;
      SourceView* view = open(s);
      if (view == nullptr) continue;
      try {
        Handle root = view->pdf.getRoot();
        Handle first = root.getKey("/Outlines").getKey("/First");
        if (!first.isDictionary()) continue;
        std::set<QPDFObjGen> seen;
        std::size_t budget = kOutlineEntriesPerSource;
        std::vector<OutlineEntry> read = read_entries(s, first, 0, budget, seen);
        if (s == 0 && !read.empty()) use_outlines = is_name(root.getKey("/PageMode"), "/UseOutlines");
        for (auto& entry : read) entries.push_back(std::move(entry));
      } catch (const std::exception&) {
        // A damaged outline costs that source's outline only.
      }
    }
    Handle catalog = pdf_.getRoot();
    catalog.removeKey("/Outlines");
    if (entries.empty()) return;
    Handle outlines = pdf_.makeIndirectObject(Handle::newDictionary());
    outlines.replaceKey("/Type", Handle::newName("/Outlines"));
    const std::size_t visible = write_entries(entries, outlines);
    outlines.replaceKey("/Count", Handle::newInteger(static_cast<long long>(visible)));
    catalog.replaceKey("/Outlines", outlines);
    if (use_outlines) catalog.replaceKey("/PageMode", Handle::newName("/UseOutlines"));
  }

 private:
  bool used(std::size_t source) const {
    auto it = first_copy_.lower_bound({source, 0});
    return it != first_copy_.end() && it->first.first == source;
  }

  // The source as qpdf reads it, or nothing when it cannot. Opening parses
  // the cross-reference table only; objects are read when first used.
  SourceView* open(std::size_t source) {
    if (opened_[source]) return views_[source].get();
    opened_[source] = true;
    auto view = std::make_unique<SourceView>();
    try {
      view->pdf.setSuppressWarnings(true);
      const auto bytes = sources_[source].bytes;
      view->pdf.processMemoryFile("page source", reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } catch (const std::exception&) {
      return nullptr;
    }
    views_[source] = std::move(view);
    return views_[source].get();
  }

  // The source with its pages known, or nothing when qpdf cannot read them or
  // counts them differently from PDFium (its page numbers would not be ours).
  SourceView* paged(std::size_t source) {
    SourceView* view = open(source);
    if (view == nullptr || view->pages_read) return view != nullptr && view->pages_usable ? view : nullptr;
    view->pages_read = true;
    try {
      view->pages = view->pdf.getAllPages();
      if (view->pages.size() != sources_[source].page_count) return nullptr;
      for (std::size_t p = 0; p < view->pages.size(); ++p) view->page_index.emplace(view->pages[p].getObjGen(), p);
    } catch (const std::exception&) {
      return nullptr;
    }
    view->pages_usable = true;
    return view;
  }

  std::vector<Handle> source_annotations(std::size_t source, std::size_t page) {
    SourceView* view = paged(source);
    if (view == nullptr) return {};
    try {
      Handle annots = view->pages.at(page).getKey("/Annots");
      if (annots.isArray()) return annots.getArrayAsVector();
    } catch (const std::exception&) {
    }
    return {};
  }

  // PDFium copies a page's annotations in order; the pairs must agree on kind.
  static bool matches(const std::vector<Handle>& copied, const std::vector<Handle>& originals) {
    if (copied.size() != originals.size()) return false;
    try {
      for (std::size_t k = 0; k < copied.size(); ++k) {
        Handle a = copied[k], b = originals[k];
        if (a.isDictionary() != b.isDictionary()) return false;
        if (a.isDictionary() && a.getKey("/Subtype").unparse() != b.getKey("/Subtype").unparse()) return false;
      }
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }

  Handle resolve_named(SourceView& view, Handle name) {
    try {
      if (name.isName()) {
        Handle dests = view.pdf.getRoot().getKey("/Dests");
        return dests.isDictionary() ? dests.getKey(name.getName()) : Handle::newNull();
      }
      if (!view.named_read) {
        view.named_read = true;
        Handle tree = view.pdf.getRoot().getKey("/Names").getKey("/Dests");
        if (tree.isDictionary()) view.named = std::make_unique<QPDFNameTreeObjectHelper>(tree, view.pdf, false);
      }
      Handle found;
      if (view.named && view.named->findObject(name.getUTF8Value(), found)) return found;
    } catch (const std::exception&) {
    }
    return Handle::newNull();
  }

  // The saved-file destination for a destination written in source `source`.
  std::optional<Handle> map_source_dest(std::size_t source, Handle dest) {
    SourceView* view = paged(source);
    if (view == nullptr) return std::nullopt;
    try {
      if (dest.isName() || dest.isString()) dest = resolve_named(*view, dest);
      if (dest.isDictionary()) dest = dest.getKey("/D");
      if (!dest.isArray() || dest.getArrayNItems() < 1) return std::nullopt;
      Handle target = dest.getArrayItem(0);
      std::optional<std::size_t> page;
      if (target.isIndirect()) {
        auto it = view->page_index.find(target.getObjGen());
        if (it != view->page_index.end()) page = it->second;
      } else if (target.isInteger() && target.getIntValue() >= 0 &&
                 static_cast<unsigned long long>(target.getIntValue()) < view->pages.size()) {
        page = static_cast<std::size_t>(target.getIntValue());  // a page number, as some writers put it
      }
      if (!page) return std::nullopt;
      auto copy = first_copy_.find({source, *page});
      if (copy == first_copy_.end()) return std::nullopt;
      return retargeted(dest, copy->second);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  // A destination PDFium left in the saved file: kept when it names a saved
  // page, moved to that page's first copy.
  std::optional<Handle> map_saved_dest(Handle dest) {
    if (!dest.isArray() || dest.getArrayNItems() < 1) return std::nullopt;
    Handle target = dest.getArrayItem(0);
    if (!target.isIndirect()) return std::nullopt;
    auto it = saved_index_.find(target.getObjGen());
    if (it == saved_index_.end()) return std::nullopt;
    const SavedPage& origin = layout_[it->second];
    return retargeted(dest, first_copy_.at({origin.source, origin.page}));
  }

  Handle retargeted(Handle dest, std::size_t saved_page) {
    std::vector<Handle> items{pages_[saved_page]};
    const int count = std::min(dest.getArrayNItems(), kDestinationItems);
    for (int j = 1; j < count; ++j) items.push_back(copy_scalar(dest.getArrayItem(j)));
    return Handle::newArray(items);
  }

  // The entries from `first` on along /Next, with what lies under them. An
  // entry stays when it still leads somewhere, when entries under it stay, or
  // when it is a heading that never led anywhere and had nothing under it.
  std::vector<OutlineEntry> read_entries(std::size_t source, Handle first, std::size_t depth, std::size_t& budget,
                                         std::set<QPDFObjGen>& seen) {
    std::vector<OutlineEntry> entries;
    for (Handle item = first; item.isDictionary() && budget > 0; item = item.getKey("/Next")) {
      if (item.isIndirect() && !seen.insert(item.getObjGen()).second) break;  // a loop
      --budget;
      OutlineEntry entry;
      Handle first_kid = item.getKey("/First");
      const bool had_kids = first_kid.isDictionary();
      if (had_kids && depth + 1 < kOutlineDepthLimit) {
        entry.kids = read_entries(source, first_kid, depth + 1, budget, seen);
      }
      const Target target = target_of(item);
      if (target.kind == Target::Kind::Internal) entry.dest = map_source_dest(source, target.dest);
      if (target.kind == Target::Kind::Other) entry.action = copy_uri_action(item.getKey("/A"));
      const bool leads = entry.dest || entry.action.isInitialized();
      if (!leads && entry.kids.empty() && (target.kind != Target::Kind::None || had_kids)) continue;
      Handle title = item.getKey("/Title");
      if (title.isString()) entry.title = title.getStringValue();
      Handle count = item.getKey("/Count");
      entry.open = count.isInteger() && count.getIntValue() > 0;
      Handle color = item.getKey("/C");
      if (color.isArray() && color.getArrayNItems() == 3) {
        std::vector<Handle> rgb;
        for (auto& c : color.getArrayAsVector()) rgb.push_back(c.isNumber() ? copy_scalar(c) : Handle::newInteger(0));
        entry.color = Handle::newArray(rgb);
      }
      Handle flags = item.getKey("/F");
      if (flags.isInteger()) entry.flags = flags.getIntValue();
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  // Writes `entries` under `parent`; returns how many entries show under it
  // when it is open.
  std::size_t write_entries(const std::vector<OutlineEntry>& entries, Handle parent) {
    std::vector<Handle> items;
    items.reserve(entries.size());
    for (const OutlineEntry& entry : entries) {
      Handle item = pdf_.makeIndirectObject(Handle::newDictionary());
      item.replaceKey("/Title", Handle::newString(entry.title));
      item.replaceKey("/Parent", parent);
      if (entry.dest) item.replaceKey("/Dest", *entry.dest);
      if (entry.action.isInitialized()) item.replaceKey("/A", entry.action);
      if (entry.color.isInitialized()) item.replaceKey("/C", entry.color);
      if (entry.flags) item.replaceKey("/F", Handle::newInteger(*entry.flags));
      items.push_back(item);
    }
    std::size_t visible = 0;
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (k > 0) items[k].replaceKey("/Prev", items[k - 1]);
      if (k + 1 < items.size()) items[k].replaceKey("/Next", items[k + 1]);
      ++visible;
      if (entries[k].kids.empty()) continue;
      const std::size_t below = write_entries(entries[k].kids, items[k]);
      const auto count = static_cast<long long>(below);
      items[k].replaceKey("/Count", Handle::newInteger(entries[k].open ? count : -count));
      if (entries[k].open) visible += below;
    }
    if (!items.empty()) {
      parent.replaceKey("/First", items.front());
      parent.replaceKey("/Last", items.back());
    }
    return visible;
  }

  QPDF& pdf_;
  const std::vector<Handle>& pages_;
  std::span<const SavedPage> layout_;
  std::span<const SourcePdf> sources_;
  std::vector<std::unique_ptr<SourceView>> views_;
  std::vector<bool> opened_;
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> first_copy_;  // (source, page) -> saved page
  std::map<QPDFObjGen, std::size_t> saved_index_;                          // saved page object -> saved page
};

}  // namespace

void carry_navigation(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages, std::span<const SavedPage> layout,
                      std::span<const SourcePdf> sources) {
  Navigator navigator(pdf, pages, layout, sources);
  navigator.carry_links();
  navigator.carry_outline();
}

}  // namespace pdf::source
