#pragma once
// What a named start-up state (a screenshot scenario) still has to set up once
// the viewer runs: things that need a read review, a laid-out page, a text
// renderer or an opened PDF, none of which exist when the viewer is built.
// Plain state owned by PdfApp; UI thread only.
//
// Every request is tried at the first frame that can carry it out and is
// dropped then, done or not, so a viewer never waits on one for ever.
namespace pdf_app {

struct ScenarioState {
  bool open_first_comment = false;  // the editor on the first comment, once the review is read
  bool selection_hud = false;       // page 1's sentence layer with a word selected, once text can be measured
  bool context_menu = false;        // the markup menu, once the page is laid out
  bool signatures_tab = false;      // the sidebar on its Signatures tab, once the demo has revealed its thread
  bool demo_import = false;         // the demo image imported, once an opened PDF is bound
  bool demo_import_started = false;

  // Whether a one-shot request still waits for its frame.
  [[nodiscard]] bool waiting() const { return open_first_comment || selection_hud || context_menu; }
};

}  // namespace pdf_app
