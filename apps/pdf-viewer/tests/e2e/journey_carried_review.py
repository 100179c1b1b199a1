"""A PDF that carries a review (the JSON a save embeds, attached here with
pikepdf as a file of its own): opening it shows the banner "This PDF carries a
review with 3 comments" over the canvas, with its buttons in the accessibility
tree; Tab reaches them after the toolbar and Enter on "Dismiss" hides the
banner for that open; opened again, a real click on "Restore" puts the review into the shared record (read
back from another process: the comments with their reply, as flattened
markup, and the import's marker), the banner goes, and opening the file again
offers nothing and adds nothing."""
import json
import os
import sys

import pikepdf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

REVIEW_ID = "0b7e9a52-3f8c-4c1e-9e5e-6d2a1c4b8f11"
ATTACHMENT = "io.velyn.pdfviewer.review.json"
BODIES = ["Check the tide table", "Berth 4 is closed", "Signed off by the master"]
LINES = ["Harbour notice", "the east berth closes at noon"]
TOOLBAR_STOPS = 13  # thumbnails, open, save, five tools, zoom out, zoom in, fit, find, sidebar


def carried_review():
    """The review as a flattened save writes it: its pages are the saved file's."""
    return {
        "format": "io.velyn.pdfviewer.review",
        "version": 1,
        "review-id": REVIEW_ID,
        "form": "flattened",
        "annotations": [
            {"id": "n1", "page": 1, "color": "blue", "author": "Ann", "kind": "note", "x": 300, "y": 120},
            {"id": "h1", "page": 2, "color": "pink", "author": "Bo", "kind": "highlight",
             "x": 72, "y": 90, "w": 120, "h": 14},
        ],
        "comments": [
            {"id": "c1", "anno": "n1", "page": 1, "author": "Ann", "body": BODIES[0], "created": 101,
             "resolved": False, "replies": [{"id": "r1", "author": "Bo", "body": "Done"}]},
            {"id": "c2", "page": 2, "author": "Bo", "body": BODIES[1], "created": 102, "resolved": True,
             "replies": []},
            {"id": "c3", "page": 2, "author": "Ann", "body": BODIES[2], "created": 103, "resolved": False,
             "replies": []},
        ],
        "signatures": [],
    }


def attach_review(path, review):
    with pikepdf.open(path, allow_overwriting_input=True) as pdf:
        data = json.dumps(review).encode()
        pdf.attachments[ATTACHMENT] = pikepdf.AttachedFileSpec(pdf, data, mime_type="application/json")
        pdf.save(path)


def walk(node):
    yield node
    for child in node.get("children") or []:
        yield from walk(child)


def node(j, node_id):
    return next((n for n in walk(j.remote("a11y")) if n.get("id") == node_id), None)


def run(j):
    j.start_session_bus()
    pdf = h.write_pdf(j.fixture_path("notice.pdf"), [LINES, ["page two"]])
    attach_review(pdf, carried_review())
    v = j.start_viewer(pdf)

    restore = j.wait_until(lambda: node(j, "pdf.review-banner.restore"), h.QUICK,
                           "the review banner's Restore button in the accessibility tree")
    banner = node(j, "pdf.review-banner")
    j.check(banner and banner["label"] == "This PDF carries a review with 3 comments", f"the banner reads {banner}")
    j.check(restore["role"] == "button" and node(j, "pdf.review-banner.dismiss"), "the banner lacks its two buttons")
    j.check(j.remote("state")["review_banner"] == banner["label"], "State() does not report the banner")
    actions = [a["id"] for a in j.remote("tree")[0]["actions"]]
    j.check("restore-review" in actions, f"the document offers {actions} without restore-review")
    j.ok("the banner offers the carried review (3 comments), and the document resource offers restore-review")

    # The keyboard reaches the banner after the toolbar; Enter on Dismiss hides it for this open.
    v.key(*["Tab"] * (TOOLBAR_STOPS + 1))
    v.key("Return")
    j.wait_until(lambda: node(j, "pdf.review-banner") is None, h.QUICK, "Tab and Enter on Dismiss to hide the banner")
    j.check(not j.review(pdf)["comments"], "dismissing the banner restored the review")
    j.ok("Tab reached the banner's Dismiss button and Enter hid the banner; nothing was restored")

    v.proc.terminate()
    j.wait_until(lambda: not v.alive(), h.QUICK, "the viewer to quit")
    v = j.start_viewer(pdf, label="offered-again")
    restore = j.wait_until(lambda: node(j, "pdf.review-banner.restore"), h.QUICK,
                           "the banner offered again when the file is opened again")
    b = restore["bounds"]
    v.click((b["x0"] + b["x1"]) / 2, (b["y0"] + b["y1"]) / 2)
    review = j.wait_review(pdf, lambda r: len(r["comments"]) == 3, "the restored comments in the room")
    j.check(sorted(c["body"] for c in review["comments"]) == sorted(BODIES), f"the room holds {review['comments']}")
    j.check(all(c["origin"] == "flattened" for c in review["comments"] + review["annotations"]),
            "restored markup of a flattened save is not marked flattened")
    thread = next(c for c in review["comments"] if c["body"] == BODIES[0])
    note = next(a for a in review["annotations"] if a["kind"] == "note")
    j.check(thread["anno"] == note["id"] and thread["replies"] == [{"author": "Bo", "body": "Done"}],
            f"the note's thread came back as {thread}")
    j.check(f"review:{REVIEW_ID}" in review["file_imports"], f"the room's imports are {review['file_imports']}")
    j.wait_until(lambda: node(j, "pdf.review-banner") is None, h.QUICK, "the banner to go after Restore")
    j.check(j.remote("state")["review_banner"] is None, "State() still reports the banner after Restore")
    j.check("restore-review" not in [a["id"] for a in j.remote("tree")[0]["actions"]],
            "restore-review is still offered after the restore")
    j.ok("a click on Restore put the 3 comments, the reply and both marks into the room; the banner went")

    v.proc.terminate()
    j.wait_until(lambda: not v.alive(), h.QUICK, "the first viewer to quit")
    again = j.start_viewer(pdf, label="again")
    j.wait_until(lambda: j.remote("state")["record"] == "bound", h.QUICK, "the reopened file's record")
    j.check(node(j, "pdf.review-banner") is None, "the banner is offered again for a review already restored")
    after = j.review(pdf)
    j.check(len(after["comments"]) == 3 and len(after["annotations"]) == 2, f"reopening changed the room: {after}")
    j.check(again.alive(), "the second viewer quit")
    j.ok("opening the file again offers nothing and adds nothing")


if __name__ == "__main__":
    h.main(run, "carried_review", __doc__)
