#include "source/markup_stamp.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <string>

#include <fmt/format.h>

#include "source/page_frame.h"

namespace pdf::source {
namespace {

// Resource names this pass gives a layer in its page's /XObject dictionary.
constexpr const char* kLayerNamePrefix = "/VlMarkup";

// A number of a content stream: fixed notation (PDF has no exponents), no
// trailing zeros.
std::string number(double value) {
  std::string text = fmt::format("{:.4f}", value);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text == "-0" ? "0" : text;
}

class Stamper {
 public:
  explicit Stamper(QPDF& pdf) : pdf_(pdf) {}

  // Draws `forms` (drawn for the page as displayed) over `page` in order.
  void stamp(QPDFObjectHandle page, const std::vector<QPDFObjectHandle>& forms) {
    std::vector<std::string> names;
    for (const QPDFObjectHandle& form : forms) names.push_back(add_to_resources(page, form));
    std::vector<QPDFObjectHandle> contents{opening()};
    QPDFObjectHandle own = page.getKey("/Contents");
    if (own.isArray()) {
      for (auto& item : own.getArrayAsVector()) contents.push_back(item);
    } else if (own.isStream()) {
      contents.push_back(own);
    }
    contents.push_back(closing(names, frame_of(page).layer_to_user()));
    page.replaceKey("/Contents", QPDFObjectHandle::newArray(contents));
  }

  // The layer page's content as a form XObject with the layer's resources and
  // media box. The layer page leaves the page tree, so its single content
  // stream becomes the form in place (its data is not touched).
  QPDFObjectHandle layer_form(QPDFObjectHandle layer) {
    QPDFObjectHandle contents = layer.getKey("/Contents");
    if (contents.isArray() && contents.getArrayNItems() == 1) contents = contents.getArrayItem(0);
    QPDFObjectHandle form;
    if (contents.isStream() && contents.isIndirect()) {
      form = contents;
    } else {
      std::string data;
      for (auto& item : contents.isArray() ? contents.getArrayAsVector() : std::vector<QPDFObjectHandle>{}) {
        if (!item.isStream()) continue;
        auto buffer = item.getStreamData(qpdf_dl_generalized);
        data.append(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
        data.push_back('\n');
      }
      form = pdf_.newStream(data);
    }
    QPDFObjectHandle dict = form.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", layer.getKey("/MediaBox").shallowCopy());
    dict.replaceKey("/Resources", shared_resources(layer.getKey("/Resources")));
    return form;
  }

 private:
  // A direct copy of a layer's resources in which small resource objects equal
  // to one an earlier layer used are that earlier object.
  QPDFObjectHandle shared_resources(QPDFObjectHandle resources) {
    if (!resources.isDictionary()) return QPDFObjectHandle::newDictionary();
    QPDFObjectHandle copy = resources.shallowCopy();
    for (const std::string& category : copy.getKeys()) {
      QPDFObjectHandle entries = copy.getKey(category);
      if (!entries.isDictionary()) continue;
      QPDFObjectHandle shared = entries.shallowCopy();
      for (const std::string& key : shared.getKeys()) {
        QPDFObjectHandle value = shared.getKey(key);
        if (!value.isIndirect() || !value.isDictionary()) continue;
        std::string text = value.unparseResolved();
        if (text.size() > kSharedResourceBytes) continue;
        auto [it, fresh] = canonical_.try_emplace(category + ' ' + std::move(text), value);
        if (!fresh) shared.replaceKey(key, it->second);
      }
      copy.replaceKey(category, shared);
    }
    return copy;
  }

  // Adds the form to a private copy of the page's resources; returns its name.
  std::string add_to_resources(QPDFObjectHandle page, QPDFObjectHandle form) {
    QPDFObjectHandle resources = page.getKey("/Resources");
    resources = resources.isDictionary() ? resources.shallowCopy() : QPDFObjectHandle::newDictionary();
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    xobjects = xobjects.isDictionary() ? xobjects.shallowCopy() : QPDFObjectHandle::newDictionary();
    std::string name = kLayerNamePrefix;
    for (int n = 1; xobjects.hasKey(name); ++n) name = kLayerNamePrefix + std::to_string(n);
    xobjects.replaceKey(name, form);
    resources.replaceKey("/XObject", xobjects);
    page.replaceKey("/Resources", resources);
    return name;
  }

  // "q" before the page's own content, shared by every stamped page.
  QPDFObjectHandle opening() {
    if (!opening_.isInitialized()) opening_ = pdf_.newStream("q\n");
    return opening_;
  }

  // Restores the default state after the page's content and draws the
  // layers, placed from the displayed page into the page's user space; one
  // stream per text of operators, shared by the pages that use it.
  QPDFObjectHandle closing(const std::vector<std::string>& names, const PageMatrix& m) {
    const std::string place =
        m.identity() ? std::string()
                 : fmt::format("{} {} {} {} {} {} cm ", number(m.a), number(m.b), number(m.c), number(m.d),
                               number(m.e), number(m.f));
    std::string operators = "\nQ\n";
    for (const std::string& name : names) operators += "q " + place + name + " Do Q\n";
    auto it = closings_.find(operators);
    if (it == closings_.end()) it = closings_.emplace(operators, pdf_.newStream(operators)).first;
    return it->second;
  }

  QPDF& pdf_;
  QPDFObjectHandle opening_;
  std::map<std::string, QPDFObjectHandle> closings_;  // operators -> stream
  std::map<std::string, QPDFObjectHandle> canonical_;  // category + unparsed value -> first object
};

}  // namespace

void stamp_markup_layers(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages,
                         std::span<const std::optional<std::size_t>> layers,
                         const std::vector<QPDFObjectHandle>& text_forms, std::size_t& on_page) {
  Stamper stamper(pdf);
  std::vector<QPDFObjectHandle> forms;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    on_page = i;
    forms.clear();
    if (layers[i]) forms.push_back(stamper.layer_form(pages.at(*layers[i])));
    if (i < text_forms.size() && text_forms[i].isInitialized()) forms.push_back(text_forms[i]);
    if (forms.empty()) continue;
    stamper.stamp(pages.at(i), forms);
  }
}

}  // namespace pdf::source
