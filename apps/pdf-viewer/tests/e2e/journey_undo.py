"""Undo and redo with the keys: a highlight dragged over three lines is one
gesture; Ctrl+Z takes it out of the room, Ctrl+Y and Ctrl+Shift+Z put it back;
Ctrl+Z typed into the search field is the field's and leaves the review alone;
the document's "undo" and "redo" actions do the same from a script and say
"Nothing to undo" when there is nothing left. Checked in the room (review-dump,
another process) and on the page's pixels."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

LINES = [
    "Quarterly report of the lighthouse service",
    "the northern lamp burned for ninety nights",
    "two keepers logged every passing vessel",
    "the fog signal sounded on eleven mornings",
]
# Highlight yellow over white paper.
YELLOW = ((235, 255), (215, 250), (120, 200))


def yellow_on_page(v):
    shot = v.shot()
    pages = [p for p in h.find_pages(shot) if p.number == 1]
    if not pages:
        return None
    p = pages[0]
    mask = shot.mask(*YELLOW)
    return sum(b.count for b in h.components(mask, shot.width, shot.height, (p.x0, p.y0, p.x1, p.y1), min_count=1))


def highlight_ids(review):
    return sorted(a["id"] for a in review["annotations"] if a["kind"] == "highlight")


def run(j):
    j.start_session_bus()
    pdf = h.write_pdf(j.fixture_path("undo.pdf"), [LINES])
    v = j.start_viewer(pdf)
    page = next(p for p in v.wait_pages() if p.number == 1)

    v.key("2")  # Highlight tool
    v.drag(page.to_screen(100, h.line_band(0)[0]), page.to_screen(280, h.line_band(2)[1]))
    made = j.wait_review(pdf, lambda r: len(r["annotations"]) == 3, "three highlights after the drag")
    ids = highlight_ids(made)
    j.wait_until(lambda: (yellow_on_page(v) or 0) > 0, h.QUICK, "the highlights drawn on the page")
    j.ok(f"a drag over three lines made one gesture of three highlights {ids}")

    v.key("ctrl+z")
    j.wait_review(pdf, lambda r: not r["annotations"], "no highlight in the room after Ctrl+Z")
    j.wait_until(lambda: yellow_on_page(v) == 0, h.QUICK, "the page without highlight yellow after Ctrl+Z")
    j.check(j.remote("state")["status"] == "Undid highlight", "the status does not say what was undone")
    j.ok("Ctrl+Z took the whole gesture out of the room and off the page")

    v.key("ctrl+y")
    back = j.wait_review(pdf, lambda r: len(r["annotations"]) == 3, "the three highlights back after Ctrl+Y")
    j.check(highlight_ids(back) == ids, f"Ctrl+Y brought back {highlight_ids(back)}, not {ids}")
    j.wait_until(lambda: (yellow_on_page(v) or 0) > 0, h.QUICK, "the highlights drawn again after Ctrl+Y")
    v.key("ctrl+z")
    j.wait_review(pdf, lambda r: not r["annotations"], "no highlight after a second Ctrl+Z")
    v.key("ctrl+shift+z")
    back = j.wait_review(pdf, lambda r: len(r["annotations"]) == 3, "the highlights back after Ctrl+Shift+Z")
    j.check(highlight_ids(back) == ids, f"Ctrl+Shift+Z brought back {highlight_ids(back)}")
    j.ok("Ctrl+Y and Ctrl+Shift+Z redo it, with the same highlights")

    # In the search field the keys are the field's.
    v.key("ctrl+f")
    v.type("keepers")
    v.key("ctrl+z")
    v.key("ctrl+z")
    time.sleep(0.5 * j.time_scale)
    state = j.remote("state")
    j.check(state["panels"]["search"] and state["search"]["query"] == "keepers",
            f"the search bar after Ctrl+Z in it: {state}")
    kept = j.review(pdf)
    j.check(highlight_ids(kept) == ids, f"Ctrl+Z in the search field undid the review: {kept['annotations']}")
    j.ok("Ctrl+Z inside the search field leaves the review alone")
    v.key("Escape")

    # The same from a script, through the document's actions.
    root = j.remote("tree")[0]
    actions = {a["id"]: a for a in root["actions"]}
    j.check("undo" in actions and "redo" in actions, f"the document offers {sorted(actions)}")
    j.remote("invoke", root["address"], "undo")
    j.wait_review(pdf, lambda r: not r["annotations"], "no highlight after the remote undo")
    error = j.remote("invoke", root["address"], "undo", expect_ok=False)
    j.check("Nothing to undo" in error, f"a second remote undo answered {error!r}")
    j.remote("invoke", root["address"], "redo")
    j.wait_review(pdf, lambda r: len(r["annotations"]) == 3, "the highlights back after the remote redo")
    j.ok("the document's undo and redo actions work from a script and say when there is nothing to undo")


if __name__ == "__main__":
    h.main(run, "undo", __doc__)
