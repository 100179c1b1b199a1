#pragma once
// A PDF with navigation to save: numbered pages written by cairo, then an
// outline, named destinations (in the name tree and in the catalog's /Dests)
// and link annotations added with libqpdf, since cairo cannot write links to
// pages ahead of the current one.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pdf::source::testing {

// Where an outline entry or a link leads. Pages count from 1.
struct NavTarget {
  // PageNumber: a destination naming its page by a bare number (page - 1),
  // which need not exist. Launch and JavaScript: actions of those kinds.
  enum class Form { Explicit, GoToAction, NamedString, NamedName, Uri, None, PageNumber, Launch, JavaScript };
  Form form = Form::None;
  int page = 0;       // Explicit, GoToAction, PageNumber, and the destination a name stands for
  std::string name;   // NamedString, NamedName; the URI for Uri; the file for Launch; the script
};

struct NavOutline {
  std::string title;
  NavTarget target;
  int parent = -1;  // index of the parent entry, -1 for the top level
  bool open = true;
};

struct NavLink {
  int page = 1;  // the page the link sits on
  NavTarget target;
};

// Writes `pages` numbered pages ("Page n") with the given outline and links.
void write_navigation_pdf(const std::filesystem::path& path, int pages, const std::vector<NavOutline>& outline,
                          const std::vector<NavLink>& links);

// Damages the outline of `path` in place: the last top-level entry's /Next
// leads back to the first, and the first entry's first child lists that entry
// as its own child.
void loop_outline(const std::filesystem::path& path);

// What qpdf --json reports of a PDF's navigation, pages counted from 1.
struct SeenOutline {
  std::string title;
  std::optional<int> page;  // the destination's page; none without a destination
  std::vector<SeenOutline> kids;
  bool operator==(const SeenOutline&) const = default;
};
struct SeenLink {
  std::optional<int> page;  // the destination's page; none for a link that leaves the file
  std::string uri;          // a URI action's target
  bool operator==(const SeenLink&) const = default;
};
struct SeenNavigation {
  std::vector<SeenOutline> outline;
  std::vector<std::vector<SeenLink>> links;  // per page
  std::vector<std::vector<std::string>> link_objects;  // per page: the annotation objects ("12 0 R")
};
SeenNavigation read_navigation(const std::filesystem::path& pdf);

// Readable test failures.
void PrintTo(const SeenOutline& entry, std::ostream* out);
void PrintTo(const SeenLink& link, std::ostream* out);

}  // namespace pdf::source::testing
