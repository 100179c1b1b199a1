/*
 * Shows, drives and draws the password prompt held in PdfApp::password_prompt.
 * show_password_prompt creates it and takes the keyboard from the search field, the sidebar editor
 * and the page jump. submit_password copies the typed text into a Secret, empties the field and
 * calls start_open, which leaves the prompt in place. While that open is pending,
 * password_prompt_shown is false, so the event handler and the drawing do nothing until the reply
 * closes the prompt or shows it again. Both compute the layout from the current canvas, so hit
 * areas match what is drawn.
 */
#include "app/password_prompt.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/page_jump.h"
#include "app/pdf_app.h"
#include "app/ui/chrome_style.h"
#include "velyn/secret.h"
#include "velyn_ui/scene.h"
#include "velyn_ui/text_renderer.h"
#include "velyn_ui/theme.h"

namespace pdf_app {

using velyn_ui::Handled;
using velyn_ui::Point;
using velyn_ui::Rect;

namespace {

constexpr double kFieldTextSize = 13;
constexpr double kFieldPadding = 8;
constexpr double kMessageSize = 12.5;
constexpr double kDetailSize = 11.5;
constexpr double kCardTitleSize = 15;

}  // namespace

// Concealed from the start, so the field never draws what is typed; `wrong` becomes refused, which
// makes the drawing add the refusal line.
PasswordPrompt::PasswordPrompt(std::string file, bool wrong)
    : path(std::move(file)), field(velyn_ui::widget::TextInputMode::SingleLine, kPasswordMaxBytes), refused(wrong) {
  field.conceal();
}

// Fixed offsets from the canvas centre: for a centre of (400, 300) the card spans x 210–590 and y
// 296–470, the field x 250–458, and the Open button x 466–550, both at y 378–412.
PasswordPromptLayout password_prompt_layout(const Rect& canvas) {
  // Below the error screen's title and body, where its "Open a PDF…" button is.
  const Point c = canvas.center();
  return {Rect{c.x - 190, c.y - 4, c.x + 190, c.y + 170}, Rect{c.x - 150, c.y + 78, c.x + 58, c.y + 112},
          Rect{c.x + 66, c.y + 78, c.x + 150, c.y + 112}};
}

// False while an open is pending, so a submitted prompt is kept but neither drawn nor given events
// until the reply arrives.
bool password_prompt_shown(const PdfApp& app) { return app.password_prompt.has_value() && !app.pending_open; }

void show_password_prompt(PdfApp& app, const std::string& path, pdf::source::OpenFailureKind kind) {
  // emplace replaces any earlier prompt, so a refusal after a retry starts from a new, empty field
  // with refused set.
  app.password_prompt.emplace(path, kind == pdf::source::OpenFailureKind::WrongPassword);
  // One field has the keyboard, and it is this one.
  app.password_prompt->field.set_focused(true);
  app.search.field.set_focused(false);
  if (app.sidebar.editor) app.sidebar.editor->input.set_focused(false);
  // The page jump is closed and keyboard_focus cleared as well, so keys reach only this field.
  close_page_jump(app);
  app.keyboard_focus.reset();
  app.redraw_requested = true;
}

void close_password_prompt(PdfApp& app) {
  // Returns early with no prompt, so start_open and on_opened can call it without checking.
  if (!app.password_prompt) return;
  app.password_prompt.reset();  // the field overwrites what it held
  app.redraw_requested = true;
}

void submit_password(PdfApp& app) {
  if (!password_prompt_shown(app)) return;
  auto& prompt = *app.password_prompt;
  // With an empty field, Enter or the button does nothing and the prompt stays as it is.
  if (prompt.field.text().empty()) return;
  // The text is copied into the Secret before the field is cleared. The Secret is then moved into
  // start_open, which does not close the prompt when given a password.
  velyn::Secret password(prompt.field.text());
  prompt.field.clear();
  // The prompt stays (hidden while the open is under way): a refusal shows it again.
  app.start_open(prompt.path, std::move(password));
}

void set_password_text(PdfApp& app, std::string_view text) {
  if (!app.password_prompt) return;
  app.password_prompt->field.set_text(text);
  // Focus is set too, so keys typed after automation fills the field still go into it.
  app.password_prompt->field.set_focused(true);
  app.redraw_requested = true;
}

Handled password_prompt_event(PdfApp& app, const velyn_ui::Event& event, double now) {
  if (!password_prompt_shown(app)) return Handled::No;
  auto& field = app.password_prompt->field;
  const PasswordPromptLayout lay = password_prompt_layout(app.regions.canvas);
  if (const auto* press = std::get_if<velyn_ui::PointerPress>(&event)) {
    // Presses with other buttons fall through to the rest of the window.
    if (press->button != velyn_ui::PointerButton::Primary) return Handled::No;
    if (lay.open.contains(press->at)) {
      submit_password(app);
      return Handled::Yes;
    }
    if (lay.field.contains(press->at)) {
      // The field sees the press before it is focused, and the press is always taken.
      field.handle_event(event, now);
      field.set_focused(true);
      app.redraw_requested = true;
      return Handled::Yes;
    }
    // Over a document the card takes its own presses; the rest of the window works.
    return app.document_loaded && lay.card.contains(press->at) ? Handled::Yes : Handled::No;
  }
  // Moves and releases are passed to the field but never claimed, so the rest of the window sees
  // them too. A redraw is requested only when the field responded.
  if (std::holds_alternative<velyn_ui::PointerMove>(event) || std::holds_alternative<velyn_ui::PointerRelease>(event)) {
    if (field.handle_event(event, now) != velyn_ui::widget::TextInputResponse::Ignored) app.redraw_requested = true;
    return Handled::No;
  }
  const bool keyboard = std::holds_alternative<velyn_ui::KeyPress>(event) ||
                        std::holds_alternative<velyn_ui::TextCommit>(event) ||
                        std::holds_alternative<velyn_ui::TextPreedit>(event);
  // Keys and text go to the field only while it is focused; otherwise they are left for other
  // handlers.
  if (!keyboard || !field.focused()) return Handled::No;
  using velyn_ui::widget::TextInputResponse;
  const TextInputResponse response = field.handle_event(event, now);
  // Every keyboard event the field handles requests a redraw, whatever the field answered.
  app.redraw_requested = true;
  if (response == TextInputResponse::Submit) {
    submit_password(app);
    return Handled::Yes;
  }
  if (response == TextInputResponse::Cancel) {
    close_password_prompt(app);
    return Handled::Yes;
  }
  // Any other response is turned into Handled by focused_field_answer, from the response and the
  // event.
  return velyn_ui::widget::focused_field_answer(response, event);
}

void draw_password_prompt(PdfApp& app, velyn_ui::Scene& scene, velyn_ui::TextRenderer& text,
                          const velyn_ui::Theme& theme) {
  if (!password_prompt_shown(app)) return;
  auto& prompt = *app.password_prompt;
  const auto& colors = theme.colors;
  const Rect& canvas = app.regions.canvas;
  const PasswordPromptLayout lay = password_prompt_layout(canvas);
  const double cx = canvas.center().x;
  // Only the file name is shown, never the directories of the path.
  const std::string name = std::filesystem::path(prompt.path).filename().string();

  if (app.document_loaded) {
    // Over the page: the error screen's title and body are not there to say why.
    scene.fill_rect(canvas, velyn_ui::Color{0, 0, 0, 90.0 / 255});
    // The card's corners use twice the theme radius; the field and the button use it once.
    scene.fill_rounded_rect(lay.card, theme.radius * 2, colors.surface);
    scene.stroke_rounded_rect(lay.card, theme.radius * 2, 1, colors.border);
    const std::string_view title = "This PDF needs a password";
    // The title is centred on the canvas by its measured width.
    const auto m = text.measure(title, kCardTitleSize, velyn_ui::kWeightSemibold);
    text.draw_text_weighted(scene, title, {cx - m.width / 2, lay.card.y0 + 20}, kCardTitleSize,
                            velyn_ui::kWeightSemibold, colors.text);
    text.draw_wrapped(scene, name, {lay.card.x0 + 20, lay.card.y0 + 48}, lay.card.width() - 40, kMessageSize,
                      velyn_ui::kWeightRegular, colors.secondary_text, velyn_ui::TextAlign::Center);
  }

  scene.fill_rounded_rect(lay.field, theme.radius, colors.background);
  scene.stroke_rounded_rect(lay.field, theme.radius, prompt.field.focused() ? 2 : 1,
                            prompt.field.focused() ? colors.accent : colors.border);
  velyn_ui::widget::TextInputStyle style;
  style.size = kFieldTextSize;
  style.placeholder = kPasswordLabel;
  style.padding = kFieldPadding;
  prompt.field.draw(scene, text, theme, lay.field, style);

  // The hover tint is drawn over the accent fill only while the pointer is inside the button.
  const bool hovered = app.pointer && lay.open.contains(*app.pointer);
  scene.fill_rounded_rect(lay.open, theme.radius, colors.accent);
  if (hovered) scene.fill_rounded_rect(lay.open, theme.radius, hover_tint(colors));
  const auto label = text.measure(kPasswordOpenLabel, 13, velyn_ui::kWeightSemibold);
  text.draw_text_weighted(scene, kPasswordOpenLabel,
                          {lay.open.center().x - label.width / 2, lay.open.center().y - label.height / 2}, 13,
                          velyn_ui::kWeightSemibold, on_accent(colors));

  // Messages start 12 below the field and are centred on cx. wrap is the card width less 20, at
  // least 1, so it is 360 for the 380-wide card.
  double y = lay.field.y1 + 12;
  const double wrap = std::max(1.0, lay.card.width() - 20);
  if (prompt.refused) {
    text.draw_wrapped(scene, kWrongPasswordText, {cx - wrap / 2, y}, wrap, kMessageSize, velyn_ui::kWeightMedium,
                      colors.danger, velyn_ui::TextAlign::Center);
    // The refusal takes 22, so with both shown the file name sits 34 below the field.
    y += 22;
  }
  // With a document shown, the name is already in the card under its title, so it is drawn here
  // only on the error screen.
  if (!app.document_loaded) {
    text.draw_wrapped(scene, name, {cx - wrap / 2, y}, wrap, kDetailSize, velyn_ui::kWeightRegular,
                      colors.secondary_text, velyn_ui::TextAlign::Center);
  }
}

}  // namespace pdf_app
