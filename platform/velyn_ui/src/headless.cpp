/*
 * A FrameHarness runs the driver's frame cycle without a window. It draws each frame into a
 * fixed-size ARGB32 cairo image surface that it owns. with_records and with_registry hand their
 * arguments to the driver and return the harness so calls can be chained. send and
 * perform_semantic_action route input to the driver and then draw a frame, so the surface always
 * shows the result. wait_for_visuals redraws until the widget settles, and render_png and pixel
 * read the surface back.
 */
#include "velyn_ui/headless.h"

#include <cairo.h>
#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "frame_driver.h"

namespace velyn_ui::headless {

// Owns the cairo surface and destroys it only if creation set one.
struct FrameHarness::Surface {
  cairo_surface_t* surface = nullptr;
  ~Surface() {
    if (surface) cairo_surface_destroy(surface);
  }
};

FrameHarness::FrameHarness(std::unique_ptr<FrameDriver> driver, std::uint32_t width, std::uint32_t height)
    : driver_(std::move(driver)), width_(width), height_(height), surface_(std::make_unique<Surface>()) {
  surface_->surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width_), static_cast<int>(height_));
}

// Defaulted here, where Surface is complete, so the unique_ptr holding it can be moved and
// destroyed.
FrameHarness::FrameHarness(FrameHarness&&) noexcept = default;
FrameHarness& FrameHarness::operator=(FrameHarness&&) noexcept = default;
FrameHarness::~FrameHarness() = default;

FrameHarness FrameHarness::new_with_theme(state::State state, std::unique_ptr<Widget> widget, std::uint32_t width,
                                          std::uint32_t height, Theme theme) {
  return FrameHarness(std::make_unique<FrameDriver>(std::move(state), std::move(widget), std::move(theme)),
                      width, height);
}

FrameHarness& FrameHarness::with_records(record::RecordSet records, docstore::Document scratch) {
  driver_->attach_records(std::move(records), std::move(scratch));
  return *this;
}

FrameHarness& FrameHarness::with_registry(std::shared_ptr<const velyn_actions::ActionRegistry> registry) {
  driver_->attach_registry(std::move(registry));
  return *this;
}

bool FrameHarness::poll_records() { return driver_->poll_records(); }

void FrameHarness::frame() {
  // The previous frame is cleared to transparent first. OVER is then restored, so widgets
  // composite normally onto an empty surface.
  cairo_t* cr = cairo_create(surface_->surface);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // The device scale is 1, so one logical pixel is one surface pixel.
  driver_->frame(cr, Size{double(width_), double(height_)}, 1);
  cairo_destroy(cr);
  // Flushing before any direct read of the pixel data lets pixel() see what cairo drew.
  cairo_surface_flush(surface_->surface);
  drawn_ = true;
}

Handled FrameHarness::send(const Event& event) {
  const Handled handled = driver_->dispatch(event);
  // Redrawing after each event keeps the surface in step with the state the event left behind.
  frame();
  return handled;
}

std::optional<a11y::AccessNode> FrameHarness::accessibility() const { return driver_->accessibility(); }

bool FrameHarness::perform_semantic_action(const a11y::SemanticAction& action) {
  const bool handled = driver_->perform_semantic_action(action);
  frame();
  return handled;
}

velyn::Result<void> FrameHarness::wait_for_visuals(double timeout_seconds, bool until_animations_end) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::duration<double>(timeout_seconds);
  constexpr auto kPause = std::chrono::milliseconds(5);
  for (;;) {
    // A frame is drawn before the deadline is checked, so a zero timeout still draws once.
    frame();
    const Widget& w = driver_->widget();
    // Done when the widget is not busy and, if asked, no longer wants frames for animation.
    if (!w.busy() && (!until_animations_end || !w.needs_frame())) return {};
    if (clock::now() >= deadline) {
      return velyn::fail(fmt::format("Gave up after {} s waiting for the view to finish loading", timeout_seconds));
    }
    std::this_thread::sleep_for(kPause);
  }
}

velyn::Result<void> FrameHarness::render_png(const std::filesystem::path& path) {
  // Writes at least one frame, so a harness never drawn does not save an empty surface.
  if (!drawn_) frame();
  const cairo_status_t status = cairo_surface_write_to_png(surface_->surface, path.c_str());
  if (status != CAIRO_STATUS_SUCCESS) {
    return velyn::fail(fmt::format("Couldn't write screenshot {}: {}", path.string(), cairo_status_to_string(status)));
  }
  return {};
}

Color FrameHarness::pixel(std::uint32_t x, std::uint32_t y) const {
  // Coordinates outside the surface give a default Color.
  if (x >= width_ || y >= height_) return {};
  const unsigned char* data = cairo_image_surface_get_data(surface_->surface);
  const int stride = cairo_image_surface_get_stride(surface_->surface);
  // ARGB32 pixels are native-endian 32-bit words with alpha in the top byte.
  const auto word = *reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride + std::size_t(x) * 4);
  const std::uint32_t a = word >> 24;
  // Undoes premultiplied alpha with rounding. For a=128 and c=64, (16320+64)/128 gives 128. The
  // result is capped at 255, and zero alpha gives 0.
  auto un = [a](std::uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
  return Color::rgb8(static_cast<std::uint8_t>(un((word >> 16) & 0xff)), static_cast<std::uint8_t>(un((word >> 8) & 0xff)),
                     static_cast<std::uint8_t>(un(word & 0xff)), static_cast<std::uint8_t>(a));
}

Widget& FrameHarness::widget() { return driver_->widget(); }
state::State& FrameHarness::state() { return driver_->state(); }

}  // namespace velyn_ui::headless
