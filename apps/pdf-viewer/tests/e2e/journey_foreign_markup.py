"""A PDF another reader annotated (a yellow highlight, a note with a popup and a
reply, added here with pikepdf) opens with that markup in the review: listed
with its author and thread, drawn once by the review, answered and deleted like
any other; the deleted highlight stays deleted when the file opens again."""
import os
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

PAGES = [["Minutes of the harbour board", "the pier lights are to be renewed", "budget approved in full"]]
PAGE_HEIGHT = 792


def annotate(source, target):
    """Another reader's markup: a highlight over line 1 and a note with a reply."""
    pdf = pikepdf.open(source)

    def annot(**kw):
        return pdf.make_indirect(Dictionary(Type=Name.Annot, **kw))
    top, bottom = h.line_band(1)
    x0, x1 = h.LEFT, h.LEFT + h.text_width(PAGES[0][1])
    y0, y1 = PAGE_HEIGHT - bottom - 2, PAGE_HEIGHT - top + 2
    highlight = annot(Subtype=Name.Highlight, Rect=Array([x0, y0, x1, y1]), C=Array([1, 1, 0]),
                      QuadPoints=Array([x0, y1, x1, y1, x0, y0, x1, y0]), T=String("Ines Elsewhere"),
                      NM=String("their-highlight"))
    note = annot(Subtype=Name.Text, Rect=Array([400, 700, 420, 720]), C=Array([1, 0.4, 0.7]),
                 T=String("Ines Elsewhere"), Contents=String("Which pier?"), NM=String("their-note"))
    popup = annot(Subtype=Name.Popup, Parent=note, Rect=Array([420, 620, 580, 720]))
    note.Popup = popup
    reply = annot(Subtype=Name.Text, IRT=note, Rect=Array([400, 700, 420, 720]), T=String("Otto Third"),
                  Contents=String("The north pier"), NM=String("their-reply"))
    pdf.pages[0].obj.Annots = Array([highlight, note, popup, reply])
    pdf.save(target)


def highlight_pixel(v):
    page = next(p for p in v.wait_pages() if p.number == 1)
    top, bottom = h.line_band(1)
    # The middle of the space after "the": the highlight, not ink.
    x, y = page.to_screen(h.LEFT + h.text_width("the") + h.text_width(" ") / 2, (top + bottom) / 2)
    return v.shot().pixel(int(round(x)), int(round(y)))


def run(j):
    j.start_session_bus()
    plain = h.write_pdf(j.fixture_path("plain.pdf"), PAGES)
    pdf = j.fixture_path("minutes.pdf")
    annotate(plain, pdf)

    v = j.start_viewer(pdf)
    review = j.wait_review(pdf, lambda r: r["annotations"] and r["comments"],
                           "the other reader's markup in the room")
    kinds = sorted((a["kind"], a["author"]) for a in review["annotations"])
    j.check(kinds == [("highlight", "Ines Elsewhere"), ("note", "Ines Elsewhere")], f"imported annotations: {kinds}")
    thread = review["comments"][0]
    j.check((thread["author"], thread["body"], [(r["author"], r["body"]) for r in thread["replies"]])
            == ("Ines Elsewhere", "Which pier?", [("Otto Third", "The north pier")]), f"imported thread: {thread}")
    j.ok("the highlight and the note with its reply are in the review, with their authors")

    # PDFium draws the file's highlight in full yellow (blue near 0); the
    # review draws it light. Once taken over only the review's shows.
    seen = {}

    def drawn_by_review():
        seen["pixel"] = highlight_pixel(v)
        r, g, b = seen["pixel"]
        return r > 200 and g > 180 and 90 < b < 230
    try:
        j.wait_until(drawn_by_review, 5, "the highlight drawn once, by the review")
    except h.Failure:
        raise h.Failure(f"the highlight's pixel is {seen['pixel']}: the file's own annotation still shows")
    j.ok(f"the highlight is drawn once, by the review ({seen['pixel']})")

    # Answered and deleted like any other markup.
    tree = j.remote("tree")[0]
    comment = next(r for r in h_walk(tree) if r["kind"] == "pdf.comment")
    j.remote("invoke", comment["address"], "reply", "--text", "Thanks")
    highlight = next(r for r in h_walk(tree) if r["kind"] == "pdf.annotation" and r["label"].startswith("Highlight"))
    j.remote("invoke", highlight["address"], "delete")
    review = j.wait_review(pdf, lambda r: len(r["annotations"]) == 1 and len(r["comments"][0]["replies"]) == 2,
                           "the reply added and the highlight deleted")
    j.wait_until(lambda: min(highlight_pixel(v)) > 240, 5, "the deleted highlight gone from the page")
    j.ok("a reply was added to the imported thread and the imported highlight deleted")

    h._kill_group(v.proc)
    again = j.start_viewer(pdf, label="again")
    j.wait_until(lambda: min(highlight_pixel(again)) > 240, 5, "the deleted highlight still gone after reopening")
    review = j.review(pdf)
    j.check(len(review["annotations"]) == 1 and len(review["comments"]) == 1,
            f"reopening imported the file's markup again: {review}")
    j.ok("reopened: the deleted highlight neither comes back in the review nor shows from the file")


def h_walk(resource):
    yield resource
    for child in resource["children"]:
        yield from h_walk(child)


if __name__ == "__main__":
    h.main(run, "foreign-markup", __doc__)
