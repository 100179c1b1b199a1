// Requests from automation, as hostile as a script can make them, served by a
// viewer showing the sample with its demo review: any method name, arguments
// missing or of the wrong type, addresses real or made up, any action id, any
// text and path arguments, operation JSON of any shape, and semantic actions
// of any kind on nodes real or made up. Nothing may crash and every request
// is answered or kept waiting.
//
// The input is a byte program: each step picks a method and builds its
// arguments, mostly from what the viewer's resource tree and accessibility
// tree offer right then, so that steps reach real resources, nodes and their
// actions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "actions/resource_tree.h"
#include "app/automation_service.h"
#include "app/launch.h"
#include "app/pdf_app.h"
#include "app/resource_context.h"
#include "docstore/document.h"
#include "velyn_ui/action_host.h"
#include "velyn_ui/frame_services.h"
#include "velyn_ui/portal/fake_picker.h"
#include "velyn_ui/records/record_set.h"
#include "velyn_ui/text_renderer.h"
#include "velyn_ui/theme.h"

namespace {

namespace ui_automation = velyn_ui::automation;

constexpr std::size_t kMaxSteps = 24;

class Bytes {
 public:
  Bytes(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  bool empty() const { return i_ >= n_; }
  std::uint8_t next() { return i_ < n_ ? d_[i_++] : 0; }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }
  // Up to the next 0 byte (or the end).
  std::string text() {
    std::string out;
    while (i_ < n_ && d_[i_] != 0) out.push_back(char(d_[i_++]));
    if (i_ < n_) ++i_;
    return out;
  }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
  std::size_t i_ = 0;
};

const std::vector<std::string> kMethods = {"State",  "ResourceTree", "Resolve", "Invoke",           "Operation",
                                           "Search", "Quit",         "AccessibilityTree", "PerformSemanticAction"};
const std::vector<std::string> kActionIds = {
    "open", "duplicate", "delete", "move-up", "move-down", "change-color", "edit", "reply", "toggle-resolved",
    "add-note", "add-typed-signature", "save-as", "previous-page", "next-page", "zoom-in", "zoom-out", "fit-page",
    "fit-width", "toggle-sidebar", "toggle-pages", "find"};
const std::vector<std::string> kNodeIds = {"context-menu:item:0", "pdf.page:page-1", "pdf.match:99999999999999999999",
                                           "pdf.comment:.", "pdf.signature:x.", "pdf.tool:", "pdf.swatch:"};
const std::vector<std::string> kTexts = {"", "green", "Green", "purple", " ", "/tmp/x.pdf", "\xff\xfe", "Mara"};

void collect(const velyn_actions::Resource& r, std::vector<std::string>& out) {
  out.push_back(r.address);
  for (const auto& c : r.children) collect(c, out);
}

std::vector<std::string> addresses(const pdf_app::PdfApp& app) {
  std::vector<std::string> out;
  if (const auto context = pdf_app::resource_context(app)) {
    for (const auto& root : pdf_actions::resource_tree(*context)) collect(root, out);
  }
  return out;
}

std::string address(Bytes& in, const pdf_app::PdfApp& app) {
  const auto known = addresses(app);
  if (known.empty() || in.next() % 4 == 0) return in.text();
  return known[in.below(known.size())];
}

// An id the accessibility tree offers now, one of a few edge cases, or any text.
std::string node_id(Bytes& in, const pdf_app::PdfApp& app) {
  const auto bindings = app.offered_semantic_actions();
  const auto offered = bindings.all();
  switch (in.next() % 4) {
    case 0: return in.text();
    case 1: return kNodeIds[in.below(kNodeIds.size())];
    default: return offered.empty() ? in.text() : offered[in.below(offered.size())].id;
  }
}

std::string kind_name(Bytes& in) {
  namespace a11y = velyn_ui::a11y;
  if (in.next() % 8 == 0) return in.text();
  return std::string(a11y::action_kind_name(a11y::ActionKind(in.below(a11y::kActionKindCount))));
}

std::string pick_text(Bytes& in) { return in.next() % 2 ? kTexts[in.below(kTexts.size())] : in.text(); }

ui_automation::Request request(Bytes& in, const pdf_app::PdfApp& app) {
  ui_automation::Request r;
  r.method = kMethods[in.below(kMethods.size())];
  const bool wrong_types = in.next() % 16 == 0;
  if (wrong_types) {
    for (std::size_t i = in.below(4); i > 0; --i) r.args.emplace_back(in.next() % 2 == 0);
    return r;
  }
  if (r.method == "Resolve") {
    r.args.emplace_back(address(in, app));
  } else if (r.method == "Invoke") {
    r.args.emplace_back(address(in, app));
    r.args.emplace_back(in.next() % 4 == 0 ? in.text() : kActionIds[in.below(kActionIds.size())]);
    ui_automation::TextMap named;
    if (in.next() % 2) named["text"] = pick_text(in);
    if (in.next() % 2) named["path"] = pick_text(in);
    if (in.next() % 8 == 0) named[in.text()] = in.text();
    r.args.emplace_back(std::move(named));
  } else if (r.method == "Operation") {
    r.args.emplace_back(in.text());
  } else if (r.method == "PerformSemanticAction") {
    r.args.emplace_back(node_id(in, app));
    r.args.emplace_back(kind_name(in));
    r.args.emplace_back(pick_text(in));
  } else if (r.method == "Search") {
    r.args.emplace_back(pick_text(in));
    r.args.emplace_back(in.next() % 2 == 0);
    r.args.emplace_back(in.next() % 2 == 0);
  }
  return r;
}

struct Services final : velyn_ui::FrameServices {
  velyn_ui::record::RecordSet set = velyn_ui::record::RecordSet::in_memory();
  velyn_ui::action_host::ActionHost host{pdf_app::make_action_registry().value(),
                                         [](const docstore::Document&, const docstore::Change&) -> velyn::Result<void> {
                                           return {};
                                         }};
  const velyn_ui::record::RecordSet& records() const override { return set; }
  velyn_ui::action_host::ActionHost* actions() override { return &host; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool once = [] {
    // Nothing of the caller's home is read or written; pickers never show.
    ::setenv("XDG_DATA_HOME", "/tmp/automation-request-fuzz", 1);
    ::setenv("XDG_CACHE_HOME", "/tmp/automation-request-fuzz/cache", 1);
    velyn_ui::portal::set_default_backend(std::make_shared<velyn_ui::portal::FakePickerBackend>());
    return true;
  }();
  (void)once;
  static Services services;
  static velyn_ui::TextRenderer text;
  static const velyn_ui::Theme theme = velyn_ui::Theme::light();

  pdf_app::PdfApp app(nullptr);
  app.open_sample();
  app.automation = std::make_unique<pdf_app::AutomationService>();
  docstore::Document document;
  velyn_ui::FrameContext ctx{text, theme, 0, &services};
  app.update(document, ctx);  // seeds the demo review
  app.layout({0, 0, 1280, 800}, ctx);

  Bytes in(data, size);
  for (std::size_t step = 0; step < kMaxSteps && !in.empty(); ++step) {
    app.automation->waiting.push_back(request(in, app));
    ctx.now += 0.016;
    app.update(document, ctx);
    app.layout({0, 0, 1280, 800}, ctx);
  }
  return 0;
}
