"""Undo between two reviewers of one file: what viewer A undoes and redoes
with its keys disappears and comes back in viewer B too; once B has deleted
A's highlight, or the page A moved, A's Ctrl+Z leaves B's change alone and
says so in the status. B acts through its automation endpoint."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

LINES = [
    "Minutes shared between two reviewers",
    "the second window deletes what the first made",
    "and the first cannot take it back",
]
PAGES = [LINES, ["the second page"], ["the third page"]]
DELETED = "Can't undo: someone else has deleted it since"


def run(j):
    j.start_session_bus()
    pdf = h.write_pdf(j.fixture_path("shared.pdf"), PAGES)
    a = j.start_viewer(pdf, label="viewer-a")
    b = j.start_viewer(pdf, label="viewer-b")
    b.move_window(a.width + 40, 0)

    def state(viewer):
        return j.remote("state", "--pid", viewer.proc.pid)

    a.focus()
    page_a = next(p for p in a.wait_pages() if p.number == 1)
    a.key("2")  # Highlight tool
    a.drag(page_a.to_screen(90, h.line_band(0)[0]), page_a.to_screen(260, h.line_band(0)[1]))
    made = j.wait_review(pdf, lambda r: len(r["annotations"]) == 1, "viewer A's highlight")
    a.key("1")
    j.wait_until(lambda: state(b)["review"]["annotations"] == 1, h.QUICK, "the highlight in viewer B")

    a.key("ctrl+z")
    j.wait_review(pdf, lambda r: not r["annotations"], "no highlight in the room after A's Ctrl+Z")
    j.wait_until(lambda: state(b)["review"]["annotations"] == 0, h.QUICK, "viewer B without the undone highlight")
    a.key("ctrl+y")
    j.wait_review(pdf, lambda r: len(r["annotations"]) == 1, "the highlight back after A's Ctrl+Y")
    j.wait_until(lambda: state(b)["review"]["annotations"] == 1, h.QUICK, "the redone highlight in viewer B")
    j.ok("viewer B follows viewer A's undo and redo")

    # B deletes A's highlight (through its annotation resource).
    j.remote("invoke", f"pdf.annotation:{made['annotations'][0]['id']}", "delete", "--pid", b.proc.pid)
    j.wait_review(pdf, lambda r: not r["annotations"], "the highlight deleted in viewer B")
    j.wait_until(lambda: state(a)["review"]["annotations"] == 0, h.QUICK, "viewer A without B's deleted highlight")
    a.focus()
    a.key("ctrl+z")
    j.wait_until(lambda: state(a)["status"] == DELETED, h.QUICK, f"viewer A's status {DELETED!r}")
    j.check(not j.review(pdf)["annotations"], "A's undo brought back the highlight B deleted")
    j.ok("A's Ctrl+Z does not undo B's deletion and says why")

    # A moves page 1 down (through its page resource); B deletes that page; A's undo is refused.
    tree = j.remote("tree", "--pid", a.proc.pid)[0]
    first = next(r for r in tree["children"] if r["kind"] == "pdf.page" and r["label"] == "Page 1")
    j.remote("invoke", first["address"], "move-down", "--pid", a.proc.pid)
    moved = j.wait_review(pdf, lambda r: r["pages"][:2] == ["source-2", "source-1"], "page 1 moved down by A")
    j.wait_until(lambda: j.remote("resolve", first["address"], "--pid", b.proc.pid)["label"] == "Page 2", h.QUICK,
                 "viewer B showing the moved page second")
    j.remote("invoke", first["address"], "delete", "--pid", b.proc.pid)
    j.wait_review(pdf, lambda r: "source-1" not in r["pages"], "the moved page deleted by B")
    j.wait_until(lambda: state(a)["page_count"] == 2, h.QUICK, "viewer A with two pages")
    a.focus()
    a.key("ctrl+z")
    j.wait_until(lambda: state(a)["status"] == DELETED, h.QUICK, f"viewer A's status {DELETED!r} for the page move")
    j.check(j.review(pdf)["pages"] == ["source-2", "source-3"], f"A's undo changed the plan: {j.review(pdf)}")
    j.ok(f"A's undo of its page move after B deleted the page is refused (plan was {moved['pages']})")


if __name__ == "__main__":
    h.main(run, "undo_two_viewers", __doc__, screen=(2400, 1000))
