"""A script saves the review as editable annotations: a highlight dragged in
the real window and a note added through `pdf-viewer --remote`, then
`save-as --path P --form editable`. qpdf --json of the saved file lists the
annotations on their pages, with the page text untouched; an unknown form is
refused by name and writes nothing."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

LINES = ["Quay inspection report", "the north bollards need new paint"]
NOTE = "Paint ordered"


def annotations_by_page(j, path):
    """Subtypes of the annotations qpdf --json finds on each page, in page order."""
    doc = json.loads(j.run("qpdf", "--json", path, timeout=20).stdout)
    objects = doc["qpdf"][1]

    def value(ref):
        if isinstance(ref, str) and ref.endswith(" R"):
            return objects.get("obj:" + ref, {}).get("value", {})
        return ref

    out = []
    for page in doc["pages"]:
        annots = value(value(page["object"]).get("/Annots", []))
        out.append(sorted(value(a).get("/Subtype", "").lstrip("/") for a in annots))
    return out


def run(j):
    j.start_session_bus()
    pdf = h.write_pdf(j.fixture_path("quay.pdf"), [LINES])
    out = j.fixture_path("quay editable.pdf")
    v = j.start_viewer(pdf)

    page = next(p for p in v.wait_pages() if p.number == 1)
    v.key("2")
    v.drag(page.to_screen(80, h.line_band(1)[0]), page.to_screen(300, h.line_band(1)[1]))
    j.wait_review(pdf, lambda r: len(r["annotations"]) == 1, "the highlight made by dragging")
    v.key("1")
    doc = j.remote("tree")[0]["address"]
    j.remote("invoke", doc, "add-note", "--text", NOTE)
    j.wait_review(pdf, lambda r: len(r["comments"]) == 1, "the note added through automation")
    j.ok("a dragged highlight and a note from the script are in the room")

    refused = j.remote("invoke", doc, "save-as", "--path", out, "--form", "sideways", expect_ok=False)
    j.check("sideways" in refused, f"an unknown form was refused without naming it: {refused}")
    j.check(not os.path.exists(out), "a refused save wrote a file")
    j.ok(f"--form sideways is refused: {refused}")

    j.remote("invoke", doc, "save-as", "--path", out, "--form", "editable")
    j.wait_until(lambda: os.path.exists(out) and os.path.getsize(out) > 0, 15, f"the saved file at {out}")
    j.run("qpdf", "--check", out, timeout=20)
    found = annotations_by_page(j, out)
    j.check(found and "Highlight" in found[0] and "Text" in found[0],
            f"qpdf --json lists the annotations {found} on the saved page, not a highlight and a note")
    text = j.run("pdftotext", out, "-", timeout=20).stdout.decode()
    j.check(all(line in text for line in LINES), f"the saved page text changed: {text!r}")
    j.ok(f"save-as --form editable wrote {found[0]} on page 1; the page text is the file's")


if __name__ == "__main__":
    h.main(run, "save_form", __doc__)
