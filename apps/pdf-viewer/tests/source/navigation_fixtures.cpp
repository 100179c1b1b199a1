/*
 * Builds the navigation test PDFs and reads them back. write_navigation_pdf starts from a plain
 * numbered PDF. It then uses libqpdf to add named destinations, an outline tree and link
 * annotations, with point() giving every outline entry and link its target. loop_outline rewrites
 * an existing file so its outline chains form cycles. read_navigation runs the qpdf command line
 * with JSON output and turns its pages, outlines and objects into per-page SeenLink lists and a
 * SeenOutline tree. The PrintTo overloads let gtest print those values when a comparison fails.
 */
#include "navigation_fixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "pdf_fixtures.h"
#include "save_fixtures.h"

namespace pdf::source::testing {
namespace {

using Handle = QPDFObjectHandle;

// `page` counts from 1, so page 3 takes pages[2]; page 0 or a page past the end makes at() throw
// std::out_of_range. The destination is /XYZ 72 720 with a null zoom.
Handle dest_to(const std::vector<Handle>& pages, int page) {
  return Handle::newArray({pages.at(static_cast<std::size_t>(page - 1)), Handle::newName("/XYZ"),
                           Handle::newInteger(72), Handle::newInteger(720), Handle::newNull()});
}

// Puts `target` on `item` (an outline entry or a link annotation).
void point(Handle item, const NavTarget& target, const std::vector<Handle>& pages) {
  // The named forms store only the name here; write_navigation_pdf is what maps each name to a
  // page destination. None leaves the item with no target.
  switch (target.form) {
    case NavTarget::Form::Explicit:
      item.replaceKey("/Dest", dest_to(pages, target.page));
      break;
    case NavTarget::Form::GoToAction: {
      Handle action = Handle::newDictionary();
      action.replaceKey("/S", Handle::newName("/GoTo"));
      action.replaceKey("/D", dest_to(pages, target.page));
      item.replaceKey("/A", action);
      break;
    }
    case NavTarget::Form::NamedString:
      item.replaceKey("/Dest", Handle::newString(target.name));
      break;
    case NavTarget::Form::NamedName:
      item.replaceKey("/Dest", Handle::newName("/" + target.name));
      break;
    case NavTarget::Form::Uri: {
      Handle action = Handle::newDictionary();
      action.replaceKey("/S", Handle::newName("/URI"));
      action.replaceKey("/URI", Handle::newString(target.name));
      item.replaceKey("/A", action);
      break;
    }
    // A bare integer takes the place of the page object and is never checked against the page
    // count, so page 99 is written as 98 on a three-page file.
    case NavTarget::Form::PageNumber:
      item.replaceKey("/Dest", Handle::newArray({Handle::newInteger(target.page - 1), Handle::newName("/XYZ"),
                                                 Handle::newInteger(72), Handle::newInteger(720), Handle::newNull()}));
      break;
    case NavTarget::Form::Launch:
    case NavTarget::Form::JavaScript: {
      const bool launch = target.form == NavTarget::Form::Launch;
      Handle action = Handle::newDictionary();
      action.replaceKey("/S", Handle::newName(launch ? "/Launch" : "/JavaScript"));
      action.replaceKey(launch ? "/F" : "/JS", Handle::newString(target.name));
      item.replaceKey("/A", action);
      break;
    }
    case NavTarget::Form::None:
      break;
  }
}

// Each item's /Count: the open descendants below it, negative when closed.
int link_outline(QPDF& pdf, const std::vector<NavOutline>& outline, const std::vector<Handle>& items, int parent,
                 Handle parent_item) {
  // Children are collected in the order they appear in `outline`, and that order becomes their
  // /Prev and /Next chain.
  std::vector<int> kids;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    if (outline[i].parent == parent) kids.push_back(static_cast<int>(i));
  }
  int visible = 0;
  for (std::size_t k = 0; k < kids.size(); ++k) {
    Handle item = items[static_cast<std::size_t>(kids[k])];
    item.replaceKey("/Parent", parent_item);
    if (k > 0) item.replaceKey("/Prev", items[static_cast<std::size_t>(kids[k - 1])]);
    if (k + 1 < kids.size()) item.replaceKey("/Next", items[static_cast<std::size_t>(kids[k + 1])]);
    const int below = link_outline(pdf, outline, items, kids[k], item);
    const bool open = outline[static_cast<std::size_t>(kids[k])].open;
    // /Count is written only for entries that have descendants. For example, an open entry with
    // two children gets 2 and adds 3 to the parent's total. A closed entry with one child gets -1
    // and adds only 1.
    if (below > 0) item.replaceKey("/Count", Handle::newInteger(open ? below : -below));
    visible += 1 + (open ? below : 0);
  }
  if (!kids.empty()) {
    parent_item.replaceKey("/First", items[static_cast<std::size_t>(kids.front())]);
    parent_item.replaceKey("/Last", items[static_cast<std::size_t>(kids.back())]);
  }
  return visible;
}

// Returns the page position counting from 1. A name, or a bare page number (a JSON number rather
// than a reference string), in place of the page gives none.
std::optional<int> dest_page(const nlohmann::json& dest, const nlohmann::json& objects,
                             const std::map<std::string, int>& page_of) {
  nlohmann::json d = dest;
  // qpdf's JSON writes indirect references as strings such as "12 0 R"; a referenced destination
  // array is fetched from the object table.
  if (d.is_string() && d.get<std::string>().ends_with(" R")) d = objects.at("obj:" + d.get<std::string>()).at("value");
  if (!d.is_array() || d.empty() || !d[0].is_string()) return std::nullopt;
  auto it = page_of.find(d[0].get<std::string>());
  if (it == page_of.end()) return std::nullopt;
  return it->second;
}

SeenOutline read_outline(const nlohmann::json& entry) {
  SeenOutline seen{entry.at("title").get<std::string>(), std::nullopt, {}};
  // qpdf gives a non-number here when it cannot resolve the destination, so the page stays empty.
  if (entry.at("destpageposfrom1").is_number()) seen.page = entry.at("destpageposfrom1").get<int>();
  for (const auto& kid : entry.at("kids")) seen.kids.push_back(read_outline(kid));
  return seen;
}

}  // namespace

void write_navigation_pdf(const std::filesystem::path& path, int pages, const std::vector<NavOutline>& outline,
                          const std::vector<NavLink>& links) {
  // cairo writes the pages to this side file, which qpdf then reads, and it is deleted after the
  // final write.
  const std::filesystem::path plain = path.string() + ".plain.pdf";
  write_numbered_pdf(plain, pages);
  QPDF pdf;
  pdf.processFile(plain.c_str());
  const std::vector<Handle> all = pdf.getAllPages();
  Handle catalog = pdf.getRoot();

  // Every name a target uses stands for that target's page.
  std::map<std::string, Handle> strings;
  Handle names = Handle::newDictionary();
  // std::map keeps the strings sorted for the name tree's single leaf. A name used twice keeps the
  // page of its last use, in both the map and the /Dests dictionary.
  auto remember = [&](const NavTarget& target) {
    if (target.form == NavTarget::Form::NamedString) strings[target.name] = dest_to(all, target.page);
    if (target.form == NavTarget::Form::NamedName) names.replaceKey("/" + target.name, dest_to(all, target.page));
  };
  for (const auto& entry : outline) remember(entry.target);
  for (const auto& link : links) remember(link.target);
  if (!strings.empty()) {
    std::vector<Handle> leaf;  // sorted by name, as a name tree wants
    for (auto& [name, dest] : strings) {
      leaf.push_back(Handle::newString(name));
      leaf.push_back(dest);
    }
    Handle tree = Handle::newDictionary();
    tree.replaceKey("/Names", Handle::newArray(leaf));
    Handle name_dict = Handle::newDictionary();
    name_dict.replaceKey("/Dests", pdf.makeIndirectObject(tree));
    catalog.replaceKey("/Names", name_dict);
  }
  // The catalog's /Dests is added only when some target uses the NamedName form.
  if (!names.getKeys().empty()) catalog.replaceKey("/Dests", pdf.makeIndirectObject(names));

  if (!outline.empty()) {
    std::vector<Handle> items;
    for (const auto& entry : outline) {
      // Items are made indirect so that /Parent, /Prev, /Next, /First and /Last can refer to them.
      Handle item = pdf.makeIndirectObject(Handle::newDictionary());
      item.replaceKey("/Title", Handle::newUnicodeString(entry.title));
      point(item, entry.target, all);
      items.push_back(item);
    }
    Handle root = pdf.makeIndirectObject(Handle::newDictionary());
    root.replaceKey("/Type", Handle::newName("/Outlines"));
    // A parent of -1 selects the top-level entries. In navigation_test's fixture, the root count
    // is 5: Chapter 1 with its two open children (3), the closed Chapter 2 (1) and Heading (1).
    root.replaceKey("/Count", Handle::newInteger(link_outline(pdf, outline, items, -1, root)));
    catalog.replaceKey("/Outlines", root);
  }

  int row = 0;
  for (const auto& link : links) {
    Handle annot = pdf.makeIndirectObject(Handle::newDictionary());
    annot.replaceKey("/Type", Handle::newName("/Annot"));
    annot.replaceKey("/Subtype", Handle::newName("/Link"));
    // The row counter runs across all links, not per page, and wraps at 10. On links_test's file,
    // page 1 holds rows 0 to 9, and page 2's three links reuse rows 0 to 2. Row 3 gives a
    // rectangle from y 510 to 530.
    const int y = 600 - 30 * (row++ % 10);
    annot.replaceKey("/Rect", Handle::newArray({Handle::newInteger(72), Handle::newInteger(y), Handle::newInteger(300),
                                                Handle::newInteger(y + 20)}));
    // A zero border keeps the annotation from drawing a visible frame.
    annot.replaceKey("/Border", Handle::newArray({Handle::newInteger(0), Handle::newInteger(0), Handle::newInteger(0)}));
    point(annot, link.target, all);
    Handle page = all.at(static_cast<std::size_t>(link.page - 1));
    // A page without an /Annots array gets an empty one first; the link is then appended through
    // the handle the page dictionary returns.
    if (!page.getKey("/Annots").isArray()) page.replaceKey("/Annots", Handle::newArray());
    page.getKey("/Annots").appendItem(annot);
  }
  QPDFWriter writer(pdf, path.c_str());
  writer.write();
  std::filesystem::remove(plain);
}

void loop_outline(const std::filesystem::path& path) {
  // The file is moved aside so that the writer can recreate `path` while QPDF still reads the
  // original; the inner scope closes both before the original is removed.
  const std::filesystem::path original = path.string() + ".orig.pdf";
  std::filesystem::rename(path, original);
  {
    QPDF pdf;
    pdf.processFile(original.c_str());
    Handle outlines = pdf.getRoot().getKey("/Outlines");
    Handle first = outlines.getKey("/First");
    // The last top-level entry's /Next is pointed back at the first, so the sibling chain never
    // ends.
    outlines.getKey("/Last").replaceKey("/Next", first);
    Handle kid = first.getKey("/First");
    // The cycle between the first entry and its first child is made only when the first entry has
    // children.
    if (kid.isDictionary()) kid.replaceKey("/First", first);
    QPDFWriter writer(pdf, path.c_str());
    writer.write();
  }
  std::filesystem::remove(original);
}

SeenNavigation read_navigation(const std::filesystem::path& pdf) {
  const CommandResult r =
      run_command("qpdf --json=2 --json-key=pages --json-key=outlines --json-key=qpdf '" + pdf.string() + "'");
  // qpdf exits with 3 when it only warns, so that status still counts as success.
  if (r.status != 0 && r.status != 3) throw std::runtime_error("qpdf --json failed: " + r.output);
  // Anything printed before the first '{' is skipped so that only the JSON object is parsed.
  const nlohmann::json json = nlohmann::json::parse(r.output.substr(r.output.find('{')));
  // The second element of the "qpdf" array holds every object, keyed "obj:" plus its reference.
  const nlohmann::json& objects = json.at("qpdf").at(1);
  std::map<std::string, int> page_of;
  for (const auto& page : json.at("pages")) page_of[page.at("object").get<std::string>()] = page.at("pageposfrom1");

  SeenNavigation seen;
  for (const auto& entry : json.at("outlines")) seen.outline.push_back(read_outline(entry));
  // An entry is added to both lists before the /Annots check, so their indexes match page
  // positions even for pages without annotations.
  for (const auto& page : json.at("pages")) {
    auto& links = seen.links.emplace_back();
    auto& refs = seen.link_objects.emplace_back();
    const nlohmann::json& dict = objects.at("obj:" + page.at("object").get<std::string>()).at("value");
    if (!dict.contains("/Annots")) continue;
    nlohmann::json annots = dict.at("/Annots");
    // /Annots may itself be an indirect reference to the array.
    if (annots.is_string()) annots = objects.at("obj:" + annots.get<std::string>()).at("value");
    for (const auto& ref : annots) {
      const nlohmann::json& annot = objects.at("obj:" + ref.get<std::string>()).at("value");
      // Only link annotations are recorded; markup annotations on the same page are skipped.
      if (annot.value("/Subtype", "") != "/Link") continue;
      refs.push_back(ref.get<std::string>());
      SeenLink link;
      // When an annotation has /Dest, its /A is not read. Launch and JavaScript actions leave both
      // the page and the uri empty.
      if (annot.contains("/Dest")) {
        link.page = dest_page(annot.at("/Dest"), objects, page_of);
      } else if (annot.contains("/A")) {
        nlohmann::json action = annot.at("/A");
        if (action.is_string()) action = objects.at("obj:" + action.get<std::string>()).at("value");
        if (action.contains("/D")) link.page = dest_page(action.at("/D"), objects, page_of);
        if (action.contains("/URI")) link.uri = action.at("/URI").get<std::string>().substr(2);  // "u:" text
      }
      links.push_back(link);
    }
  }
  return seen;
}

// Prints an entry as `"Chapter 1" -> 2 ["Section 1.2" -> 3; ]`, using "none" when there is no
// page.
void PrintTo(const SeenOutline& entry, std::ostream* out) {
  *out << '"' << entry.title << "\" -> " << (entry.page ? std::to_string(*entry.page) : "none");
  if (entry.kids.empty()) return;
  *out << " [";
  for (const auto& kid : entry.kids) {
    PrintTo(kid, out);
    *out << "; ";
  }
  *out << ']';
}

void PrintTo(const SeenLink& link, std::ostream* out) {
  *out << (link.page ? "page " + std::to_string(*link.page) : "uri " + link.uri);
}

}  // namespace pdf::source::testing
