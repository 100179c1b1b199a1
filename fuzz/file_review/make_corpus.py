#!/usr/bin/python3
"""Writes the seed corpus of the file_review fuzzer: small PDFs whose
annotations and embedded review are hostile (wrong types, huge counts, /IRT and
/Popup cycles, bad QuadPoints, broken review JSON, a looping name tree, a page
tree that loops). Run with Debian's python3 (pikepdf): ./make_corpus.py [DIR]
(default: corpus/ beside this script). The files are kept in the repository."""
import json
import os
import sys

import pikepdf
from pikepdf import Array, Dictionary, Name, String

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
REVIEW_NAME = "io.velyn.pdfviewer.review.json"


def new_pdf(pages=1):
    pdf = pikepdf.new()
    for _ in range(pages):
        pdf.add_blank_page(page_size=(200, 200))
    return pdf


def annot(pdf, **kw):
    return pdf.make_indirect(Dictionary(Type=Name.Annot, **kw))


def save(pdf, name, packed=False):
    # Packed: the objects compressed into object streams (small, and read only by parsing).
    mode = pikepdf.ObjectStreamMode.generate if packed else pikepdf.ObjectStreamMode.disable
    pdf.save(os.path.join(OUT, name + ".pdf"), compress_streams=packed, object_stream_mode=mode)


def review_json(ids):
    return json.dumps({
        "format": "io.velyn.pdfviewer.review", "version": 1, "review-id": "seed-review", "form": "editable",
        "annotations": [{"id": i, "page": 1, "kind": "note", "x": 1, "y": 2} for i in ids],
        "comments": [{"id": "c-" + ids[0], "anno": ids[0], "page": 1, "body": "b", "replies": [{"id": "r-1"}]}],
        "signatures": [],
    }).encode()


def wrong_types():
    pdf = new_pdf()
    good = annot(pdf, Subtype=Name.Text, Rect=Array([1, 1, 9, 9]))
    pdf.pages[0].obj.Annots = Array([
        1, String("x"), Name.Foo, None, Array([1, 2]), good,
        annot(pdf, Subtype=String("Highlight"), Rect=Array([1, 2, 3])),
        annot(pdf, Subtype=Name.Highlight, QuadPoints=String("1 2 3 4"), Rect=Name.R),
        annot(pdf, Subtype=Name.Ink, InkList=Array([1, Array([String("a"), 2]), Array([1, 2, 3]), Dictionary()])),
        annot(pdf, Subtype=Name.Text, Rect=Array([0, 0, 10, 10]), NM=5, T=Name.Who, Contents=Array([1]),
              C=Array([String("r"), 0, 0]), IRT=5, Popup=Name.P, State=7, StateModel=Name.Review),
        annot(pdf, Subtype=Name.FreeText, Rect=Array([1e300, 0, -1e300, 1]), C=Array([1, 2])),
    ])
    save(pdf, "wrong_types")
    pdf = new_pdf()
    pdf.pages[0].obj.Annots = Dictionary(Subtype=Name.Text)  # not an array
    save(pdf, "annots_not_an_array")


def huge_counts():
    pdf = new_pdf()
    quads = []
    for i in range(1100):
        quads += [0, i, 10, i, 0, i + 1, 10, i + 1]
    ink = Array([Array([j % 200, j % 199] * 4) for j in range(1100)])
    shared = annot(pdf, Subtype=Name.Highlight, Rect=Array([0, 0, 1, 1]), QuadPoints=Array(quads[:16]))
    pdf.pages[0].obj.Annots = Array(
        [annot(pdf, Subtype=Name.Highlight, Rect=Array([0, 0, 10, 10]), QuadPoints=Array(quads)),
         annot(pdf, Subtype=Name.Ink, Rect=Array([0, 0, 200, 200]), InkList=ink)] + [shared] * 4200)
    save(pdf, "huge_counts", packed=True)


def cycles():
    pdf = new_pdf()
    a = annot(pdf, Subtype=Name.Text, Rect=Array([0, 0, 10, 10]), Contents=String("a"))
    b = annot(pdf, Subtype=Name.Text, Rect=Array([0, 0, 10, 10]), Contents=String("b"))
    a.IRT = b
    b.IRT = a
    selfish = annot(pdf, Subtype=Name.Text, Rect=Array([0, 0, 10, 10]))
    selfish.IRT = selfish
    popup = annot(pdf, Subtype=Name.Popup, Rect=Array([0, 0, 10, 10]))
    popup.Parent = popup
    popup.Popup = popup
    note = annot(pdf, Subtype=Name.Text, Rect=Array([0, 0, 10, 10]), Popup=popup)
    other = annot(pdf, Subtype=Name.Text, Rect=Array([0, 0, 10, 10]), Popup=note)  # a popup that is a note
    note.IRT = other
    other.IRT = note
    chain = [annot(pdf, Subtype=Name.Text, Rect=Array([0, 0, 10, 10]), Contents=String(str(i))) for i in range(100)]
    for i in range(1, len(chain)):
        chain[i].IRT = chain[i - 1]
    grouped = annot(pdf, Subtype=Name.Highlight, Rect=Array([0, 0, 10, 10]), IRT=chain[0], RT=Name.Group)
    state = annot(pdf, Subtype=Name.Text, Rect=Array([0, 0, 1, 1]), IRT=chain[0], State=String("Accepted"),
                  StateModel=String("Review"))
    pdf.pages[0].obj.Annots = Array([a, b, selfish, popup, note, other, grouped, state] + chain)
    save(pdf, "irt_popup_cycles")


def bad_quads_and_pages():
    pdf = new_pdf(3)
    p1, p2, p3 = pdf.pages
    p1.obj.Annots = Array([
        annot(pdf, Subtype=Name.Highlight, Rect=Array([0, 0, 10, 10]), QuadPoints=Array([1, 2, 3, 4, 5, 6, 7])),
        annot(pdf, Subtype=Name.Highlight, Rect=Array([5, 5, 5, 5]), QuadPoints=Array([])),
        annot(pdf, Subtype=Name.Highlight, QuadPoints=Array([0, 0, 1e300, 0, 0, -1e300, 3, String("x")] * 2)),
    ])
    p2.obj.Rotate = -450
    p2.obj.CropBox = Array([500, 500, 600, 600])  # outside the media box
    p2.obj.Annots = Array([annot(pdf, Subtype=Name.Ink, InkList=Array([Array([1, 2, 3, 4])]))])
    p3.obj.Rotate = 45
    p3.obj.MediaBox = Array([0, 0, 0, 0])
    p3.obj.Annots = Array([annot(pdf, Subtype=Name.FreeText, Rect=Array([10, 10, 20, 20]),
                                 Contents=pikepdf.String(b"\xfe\xff\xd8\x00"))])
    save(pdf, "bad_quads_and_pages")


def attachments():
    for name, data in [("broken_json", b'{"format": "io.velyn.pdfviewer.review", "version": 1, [}'),
                       ("not_a_review", b'{"format": "else"}'),
                       ("review_claims", review_json(["n1", "n2"]))]:
        pdf = new_pdf()
        pdf.attachments[REVIEW_NAME] = pikepdf.AttachedFileSpec(pdf, data)
        note = annot(pdf, Subtype=Name.Text, NM=String("n1"), Rect=Array([0, 0, 10, 10]))
        reply = annot(pdf, Subtype=Name.Text, NM=String("r-1"), IRT=note, Rect=Array([0, 0, 10, 10]))
        pdf.pages[0].obj.Annots = Array([note, reply, annot(pdf, Subtype=Name.Ink, NM=String("n1"),
                                                             InkList=Array([Array([1, 1, 2, 2])]))])
        save(pdf, "attachment_" + name)
    # A name tree that lists itself, and an embedded file that is no stream.
    pdf = new_pdf()
    tree = pdf.make_indirect(Dictionary())
    tree.Kids = Array([tree])
    pdf.Root.Names = Dictionary(EmbeddedFiles=tree)
    save(pdf, "name_tree_loop")
    pdf = new_pdf()
    pdf.Root.Names = Dictionary(EmbeddedFiles=Dictionary(
        Names=Array([String(REVIEW_NAME), Dictionary(EF=Dictionary(F=Name.NotAStream))])))
    save(pdf, "embedded_not_a_stream")


def page_tree_loop():
    pdf = new_pdf()
    page = pdf.pages[0].obj
    del page["/MediaBox"]
    node = pdf.make_indirect(Dictionary(Type=Name.Pages))
    node.Parent = node  # inherited boxes are looked up through a loop
    page.Parent = node
    page.Annots = Array([annot(pdf, Subtype=Name.Highlight, QuadPoints=Array([0, 1, 1, 1, 0, 0, 1, 0]))])
    save(pdf, "page_tree_loop")


os.makedirs(OUT, exist_ok=True)
wrong_types()
huge_counts()
cycles()
bad_quads_and_pages()
attachments()
page_tree_loop()
