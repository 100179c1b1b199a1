#pragma once
// The bridge from the widget's accessibility tree to ATK, which GTK hands on
// to AT-SPI: the drawing area's accessible stands for the tree's root and
// gets one ATK object per node below it as its descendants.
//
// Invariants:
// - One object per node key (node id, or path for nodes without one), kept
//   across frames and updated in place: a node whose own content did not
//   change is not touched, and only real changes are announced
//   (children-changed, name, description, state, text, announcements).
// - Nothing is built until an assistive technology asks the root for its
//   children; from then on sync() brings the objects in step after every
//   frame. An idle window draws no frames, so it does no work here either.
// - Actions that arrive through ATK (do_action, set_text_contents…) are not
//   run inside the ATK call: they are queued and handed to the host from the
//   main loop, which runs them like any input and requests a frame.
// UI thread only.
#include <functional>
#include <memory>
#include <optional>

#include "velyn_ui/a11y/access_node.h"
#include "velyn_ui/a11y/semantic_action.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _AtkObject AtkObject;

namespace velyn_ui::backend {

struct AtkBridgeHost {
  // The widget's tree as it is now; none when it describes nothing.
  std::function<std::optional<a11y::AccessNode>()> tree;
  // Runs a semantic action an assistive technology asked for.
  std::function<void(const a11y::SemanticAction&)> perform;
};

// A drawing area whose accessible the bridge can fill; an ordinary
// GtkDrawingArea in every other respect.
GtkWidget* create_accessible_area();

class AtkBridge {
 public:
  // `area` comes from create_accessible_area; the bridge holds a reference.
  // Without an area the root is an ATK object of the bridge's own, with
  // bounds relative to the window (measurements, tests).
  AtkBridge(GtkWidget* area, AtkBridgeHost host);
  ~AtkBridge();
  AtkBridge(const AtkBridge&) = delete;
  AtkBridge& operator=(const AtkBridge&) = delete;

  // Brings the objects in step with the host's tree; nothing before an
  // assistive technology asked for the tree.
  void sync();
  // True once an assistive technology asked for the tree.
  [[nodiscard]] bool active() const;
  // Starts keeping the objects in step as if one had asked (benchmarks).
  void activate();
  // The object standing for the tree's root (borrowed).
  [[nodiscard]] AtkObject* root() const;
  // Objects alive for nodes below the root.
  [[nodiscard]] std::size_t object_count() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace velyn_ui::backend
