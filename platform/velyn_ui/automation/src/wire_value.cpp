/*
 * Converts between GVariant tuples on the bus and vectors of Value. values_of reads strings,
 * booleans and a{ss} maps out of a parameter tuple, tuple_of builds a tuple from values, and
 * valid_utf8 repairs text before it becomes a "s".
 */
#include "wire_value.h"

#include <type_traits>

namespace velyn_ui::automation {

std::vector<Value> values_of(GVariant* tuple) {
  std::vector<Value> out;
  // A null or non-tuple input gives an empty vector.
  if (!tuple || !g_variant_is_of_type(tuple, G_VARIANT_TYPE_TUPLE)) return out;
  const gsize n = g_variant_n_children(tuple);
  for (gsize i = 0; i < n; ++i) {
    // Each child is a new reference and is released at the end of every pass, including skipped
    // ones.
    GVariant* child = g_variant_get_child_value(tuple, i);
    if (g_variant_is_of_type(child, G_VARIANT_TYPE_STRING)) {
      gsize length = 0;
      const gchar* text = g_variant_get_string(child, &length);
      // The length is passed so that the string keeps exactly the bytes GVariant reports.
      out.emplace_back(std::string(text, length));
    } else if (g_variant_is_of_type(child, G_VARIANT_TYPE_BOOLEAN)) {
      out.emplace_back(g_variant_get_boolean(child) != FALSE);
    } else if (g_variant_is_of_type(child, G_VARIANT_TYPE("a{ss}"))) {
      TextMap map;
      GVariantIter iter;
      g_variant_iter_init(&iter, child);
      const gchar* key = nullptr;
      const gchar* value = nullptr;
      while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) map.insert_or_assign(key, value);
      out.emplace_back(std::move(map));
    }
    g_variant_unref(child);
  }
  return out;
}

std::string valid_utf8(std::string_view text) {
  if (g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return std::string(text);
  gchar* fixed = g_utf8_make_valid(text.data(), gssize(text.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

GVariant* tuple_of(const std::vector<Value>& values) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_TUPLE);
  for (const auto& value : values) {
    std::visit(
        [&builder](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string>) {
            g_variant_builder_add(&builder, "s", valid_utf8(v).c_str());
          } else if constexpr (std::is_same_v<T, bool>) {
            g_variant_builder_add(&builder, "b", gboolean(v));
          } else {
            GVariantBuilder map;
            g_variant_builder_init(&map, G_VARIANT_TYPE("a{ss}"));
            for (const auto& [key, text] : v) {
              g_variant_builder_add(&map, "{ss}", valid_utf8(key).c_str(), valid_utf8(text).c_str());
            }
            // The inner builder's floating result is consumed by the outer builder.
            g_variant_builder_add_value(&builder, g_variant_builder_end(&map));
          }
        },
        value);
  }
  // The returned tuple is floating, so the first call that takes it sinks it.
  return g_variant_builder_end(&builder);
}

}  // namespace velyn_ui::automation
