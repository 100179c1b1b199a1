"""A review leaves with the saved file and comes back: a reviewer marks up a
PDF by hand and through the automation endpoint (a highlight dragged on the
page, an ink stroke, a note with a reply, resolved, a typed signature), saves
it flattened and with editable annotations, and each saved file, opened in a
fresh viewer, offers its review; restoring it gives the same review (ids
aside), once, and nothing is drawn twice. The editable file is read by tools
we did not write: qpdf lists its annotations."""
import json
import os
import sys

import pikepdf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

PAGES = [
    ["Ferry timetable, summer", "the first boat leaves at seven", "a second boat at nine"],
    ["Ferry timetable, winter", "one boat a day, weather allowing"],
]
NOTE, REPLY = "Check the winter times", "Confirmed with the harbour office"
YELLOW = (255, 235, 59)  # the highlight swatch as the canvas blends it over white, roughly


def walk(resource):
    yield resource
    for child in resource["children"]:
        yield from walk(child)


def comparable(review):
    """The review without ids: what a reader sees of each record."""
    def rounded(values):
        return [round(v, 1) for v in values]
    annotations = sorted(
        (a["kind"], a["page"], a["color"], a["author"],
         json.dumps(rounded(a["rect"]) if "rect" in a else [rounded(p) for p in a.get("points", [])]))
        for a in review["annotations"])
    comments = sorted((c["page"], c["author"], c["body"], c["resolved"],
                       json.dumps([(r["author"], r["body"]) for r in c["replies"]])) for c in review["comments"])
    signatures = sorted((s["page"], s["signer"], s["date"]) for s in review["signatures"])
    return {"annotations": annotations, "comments": comments, "signatures": signatures}


def highlight_colour(v, box):
    """The colour at the middle of a highlight's box on page 1, as the window shows it."""
    page = next(p for p in v.wait_pages() if p.number == 1)
    x, y = page.to_screen(box[0] + box[2] / 2, box[1] + box[3] * 0.15)
    return v.shot().pixel(int(x), int(y))


def make_review(j, pdf):
    v = j.start_viewer(pdf, label="reviewer")
    doc = j.remote("tree", "--pid", v.proc.pid)[0]["address"]
    page = next(p for p in v.wait_pages() if p.number == 1)
    v.key("2")  # Highlight tool
    v.drag(page.to_screen(80, h.line_band(1)[0]), page.to_screen(300, h.line_band(1)[1]))
    v.key("3")  # Draw tool
    v.drag(page.to_screen(100, 400), page.to_screen(300, 430), steps=5)
    v.key("1")
    j.remote("invoke", doc, "add-note", "--text", NOTE, "--pid", v.proc.pid)
    tree = j.remote("tree", "--pid", v.proc.pid)[0]
    comment = next(r for r in walk(tree) if r["kind"] == "pdf.comment")
    j.remote("invoke", comment["address"], "reply", "--text", REPLY, "--pid", v.proc.pid)
    j.remote("invoke", comment["address"], "toggle-resolved", "--pid", v.proc.pid)
    j.remote("invoke", doc, "add-typed-signature", "--text", "Ada Reviewer", "--pid", v.proc.pid)
    review = j.wait_review(pdf, lambda r: len(r["annotations"]) == 3 and r["signatures"]
                           and r["comments"] and r["comments"][0]["resolved"] and r["comments"][0]["replies"],
                           "the highlight, the ink, the resolved note with its reply and the signature")
    box = next(a["rect"] for a in review["annotations"] if a["kind"] == "highlight")
    j.ok(f"the reviewer's work is in the room: {len(review['annotations'])} annotations, a resolved thread, "
         "a typed signature")
    return v, doc, review, box


def reopen_and_restore(j, saved, form, original, box, single_highlight):
    v = j.start_viewer(saved, label=f"reader-{form}")
    tree = j.wait_until(lambda: next((t for t in j.remote("tree", "--pid", v.proc.pid)
                                      if any(a["id"] == "restore-review" for a in t.get("actions", []))), None),
                        8, f"{form}: the document offering restore-review")
    j.remote("invoke", tree["address"], "restore-review", "--pid", v.proc.pid)
    restored = j.wait_review(saved, lambda r: len(r["comments"]) == 1 and len(r["signatures"]) == 1,
                             f"{form}: the restored review in the saved file's room")
    j.check(comparable(restored) == comparable(original),
            f"{form}: the restored review differs:\n{comparable(restored)}\nfrom\n{comparable(original)}")
    j.check(not ({a["id"] for a in restored["annotations"]} & {a["id"] for a in original["annotations"]}),
            f"{form}: restored records should carry ids of their own")
    j.ok(f"{form}: the review came back whole: kinds, pages, colours, authors, thread, resolved, signature")

    # Offered once: the document no longer lists restore-review, and a second
    # restore through a second viewer of the same file adds nothing.
    tree = j.remote("tree", "--pid", v.proc.pid)[0]
    j.check(not any(a["id"] == "restore-review" for a in tree.get("actions", [])),
            f"{form}: restore-review is still offered after restoring")
    # The file's own highlight (editable) leaves the render copy once the
    # review holds it; a flattened one is in the page and the review no longer
    # draws it. Either way one layer of yellow, as the reviewer saw it.
    seen = {}

    def drawn_once():
        seen["colour"] = highlight_colour(v, box)
        return all(abs(a - b) <= 24 for a, b in zip(seen["colour"], single_highlight))
    try:
        j.wait_until(drawn_once, 5, f"{form}: the highlight drawn once")
    except h.Failure:
        raise h.Failure(f"{form}: the highlight shows {seen['colour']}, the reviewer's window showed "
                        f"{single_highlight}: drawn twice?")
    shown = seen["colour"]
    j.ok(f"{form}: restore is no longer offered, and the highlight is drawn once ({shown})")
    h._kill_group(v.proc)
    again = j.start_viewer(saved, label=f"reader-{form}-again")
    tree = j.remote("tree", "--pid", again.proc.pid)[0]
    j.check(not any(a["id"] == "restore-review" for a in tree.get("actions", [])),
            f"{form}: a second open offers restore-review again")
    j.check(len(j.review(saved)["comments"]) == 1, f"{form}: the second open added the review twice")
    h._kill_group(again.proc)
    j.ok(f"{form}: a second open neither offers the review nor adds it again")


def run(j):
    j.start_session_bus()
    pdf = h.write_pdf(j.fixture_path("ferry.pdf"), PAGES)
    v, doc, original, box = make_review(j, pdf)
    single_highlight = highlight_colour(v, box)

    saved = {}
    for form in ("flattened", "editable"):
        saved[form] = j.fixture_path(f"ferry-{form}.pdf")
        outcome = j.remote("invoke", doc, "save-as", "--path", saved[form], "--form", form, "--pid", v.proc.pid)
        j.check(outcome == {"operation": "save-as", "outcome": "completed"}, f"{form}: the save answered {outcome}")
        j.run("qpdf", "--check", saved[form], timeout=20)
    with pikepdf.open(saved["editable"]) as pdf:
        subtypes = sorted(str(a.get("/Subtype")) for page in pdf.pages for a in page.obj.get("/Annots", []))
        attached = {str(name) for name in pdf.attachments}
    expected = sorted(["/Highlight", "/Ink", "/Text", "/Popup", "/Text", "/Text", "/Stamp"])
    j.check(subtypes == expected, f"the editable file holds the annotations {subtypes}, not {expected}")
    j.check(attached == {"io.velyn.pdfviewer.review.json"}, f"the editable file's attachments are {attached}")
    j.ok(f"both forms saved and pass qpdf --check; pikepdf reads the editable file's annotations {subtypes} "
         "and its review attachment")
    h._kill_group(v.proc)

    for form in ("flattened", "editable"):
        reopen_and_restore(j, saved[form], form, original, box, single_highlight)


if __name__ == "__main__":
    h.main(run, "review-round-trip", __doc__)
