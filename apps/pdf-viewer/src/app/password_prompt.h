#pragma once
// Asking for the password of a protected PDF. When an open fails because the
// PDF needs a password (or the one given was not correct), the viewer shows a
// concealed field, focused so that typing goes into it at once, and an "Open"
// button; Enter or the button opens the same file again with what was typed,
// Escape gives up. On the error screen it takes the place of "Open a PDF…";
// with a document shown it is a card over the page.
//
// The password lives in the field until it is submitted; then it is moved
// into the open request (wiped once the worker used it) and the field is
// emptied and overwritten. It is never kept anywhere else, and nothing that
// describes the prompt (drawing, accessibility, automation) shows it.
// UI thread only.
#include <cstddef>
#include <string>
#include <string_view>

#include "source/source_protocol.h"
#include "velyn_ui/event.h"
#include "velyn_ui/geometry.h"
#include "velyn_ui/widget.h"
#include "velyn_ui/widget/text_input.h"

namespace velyn_ui {
class Scene;
class TextRenderer;
struct Theme;
}  // namespace velyn_ui

namespace pdf_app {

struct PdfApp;

// PDF passwords are at most 127 bytes (revision 6); room for more is harmless.
inline constexpr std::size_t kPasswordMaxBytes = 1024;
inline constexpr std::string_view kWrongPasswordText = "That password is not correct";
inline constexpr std::string_view kPasswordLabel = "Password";
inline constexpr std::string_view kPasswordOpenLabel = "Open";

struct PasswordPrompt {
  std::string path;  // the file that asks for it, opened again with the password
  velyn_ui::widget::TextInput field;
  bool refused = false;  // the last password given was not correct

  PasswordPrompt(std::string file, bool wrong);
};

// Where the prompt's controls sit on a canvas.
struct PasswordPromptLayout {
  velyn_ui::Rect card;  // the card drawn over a shown document
  velyn_ui::Rect field;
  velyn_ui::Rect open;
};
PasswordPromptLayout password_prompt_layout(const velyn_ui::Rect& canvas);

// Whether the prompt is on screen now (an open of its file is not under way).
bool password_prompt_shown(const PdfApp& app);

// After an open of `path` failed for its password: shows the prompt, focused,
// saying so when a password was refused. Any other field gives up the keyboard.
void show_password_prompt(PdfApp& app, const std::string& path, pdf::source::OpenFailureKind kind);
void close_password_prompt(PdfApp& app);
// Opens the prompt's file with what the field holds, which is emptied. Does
// nothing while an open is under way or the field is empty.
void submit_password(PdfApp& app);
// Sets the field's text (assistive technology, automation); the password is
// not submitted.
void set_password_text(PdfApp& app, std::string_view text);

// Keys, text and presses while the prompt is shown; Handled::No for what is
// not the prompt's (Ctrl shortcuts it ignores, presses elsewhere).
velyn_ui::Handled password_prompt_event(PdfApp& app, const velyn_ui::Event& event, double now);

// Draws the field, the button and, after a refusal, the refusal; with a
// document shown, on a card of its own with a title.
void draw_password_prompt(PdfApp& app, velyn_ui::Scene& scene, velyn_ui::TextRenderer& text,
                          const velyn_ui::Theme& theme);

}  // namespace pdf_app
