#!/usr/bin/python3
"""Writes the seeds of the pdf_open fuzzer into seeds/ (or DIR): small PDFs made
here (outlines nested, looping and pointing nowhere; odd, turned and cropped
pages; metadata in UTF-16 and of wrong types; a page tree that loops; a page of
more characters than a text layer holds; object and cross-reference streams;
encrypted copies made by qpdf) and mutations of real PDFs from /usr/share/doc
(their first page kept by qpdf, then truncated, bytes flipped, the
cross-reference table or startxref broken). Every seed is under 64 KiB. Ids
are fixed and the mutations use a fixed random seed, so the
output is the same on every run but for the encrypted copies (random keys).
Run with Debian's python3 (pikepdf): ./make_corpus.py [DIR]"""
import glob
import gzip
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

import pikepdf
from pikepdf import Array, Dictionary, Name, String

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "seeds")
LIMIT = 64 * 1024
REAL = ["/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf", "/usr/share/doc/libtasn1-doc/libtasn1.pdf",
        "/usr/share/doc/bzip2/manual.pdf.gz", "/usr/share/doc/nettle-dev/nettle.pdf.gz"]


def font(pdf):
    return pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))


def text_page(pdf, text=b"Hello", size=(612, 792), content=None):
    f = font(pdf)
    body = content if content is not None else b"BT /F1 24 Tf 72 700 Td (" + text + b") Tj ET"
    page = pikepdf.Page(Dictionary(Type=Name.Page, MediaBox=Array([0, 0, *size]),
                                   Resources=Dictionary(Font=Dictionary(F1=f)),
                                   Contents=pdf.make_stream(body)))
    pdf.pages.append(page)
    return pdf.pages[-1]


def save(pdf, name, packed=False, **kw):
    mode = pikepdf.ObjectStreamMode.generate if packed else pikepdf.ObjectStreamMode.disable
    path = os.path.join(OUT, name + ".pdf")
    pdf.save(path, compress_streams=True, object_stream_mode=mode, static_id=True, **kw)
    return path


def outline_items(pdf, entries):
    """entries: (title, page index or None, children). Returns the outline root."""
    root = pdf.make_indirect(Dictionary(Type=Name.Outlines))

    def build(parent, items):
        objs = []
        for title, page, children in items:
            item = pdf.make_indirect(Dictionary(Title=String(title), Parent=parent))
            if page is not None:
                item.Dest = Array([pdf.pages[page].obj, Name.Fit]) if page >= 0 else Array([page, Name.Fit])
            objs.append(item)
            if children:
                kids = build(item, children)
                item.First, item.Last, item.Count = kids[0], kids[-1], len(kids)
        for a, b in zip(objs, objs[1:]):
            a.Next, b.Prev = b, a
        return objs

    top = build(root, entries)
    if top:
        root.First, root.Last, root.Count = top[0], top[-1], len(top)
    pdf.Root.Outlines = root
    return root, top


def generated():
    pdf = pikepdf.new()
    text_page(pdf, b"One page")
    save(pdf, "one-page")

    pdf = pikepdf.new()
    for i, (size, rotate) in enumerate([((200, 300), 90), ((842, 595), 180), ((1, 1), 270), ((14400, 14400), 45)]):
        page = text_page(pdf, b"page %d" % i, size)
        page.obj.Rotate = rotate
    pdf.pages[0].obj.CropBox = Array([10, 10, 150, 250])
    pdf.pages[1].obj.CropBox = Array([900, 900, 1000, 1000])  # outside the media box
    pdf.pages[2].obj.MediaBox = Array([0, 0, 0, 0])
    save(pdf, "odd-pages")

    pdf = pikepdf.new()
    text_page(pdf, b"huge and negative", (1, 1))
    pdf.pages[0].obj.MediaBox = Array([1e30, -1e30, -1e30, 1e30])
    save(pdf, "huge-box")

    pdf = pikepdf.new()
    for i in range(3):
        text_page(pdf, b"chapter %d" % i)
    outline_items(pdf, [("Part \u00e9\u4e2d\U0001F600", 0, [("1.1", 1, [("1.1.1", 2, [])]), ("1.2", -5, [])]),
                        ("No destination", None, []), ("Far", 2, [(str(i), i % 3, []) for i in range(250)])])
    save(pdf, "outline")

    pdf = pikepdf.new()
    text_page(pdf, b"loop")
    root, top = outline_items(pdf, [("a", 0, []), ("b", 0, [("c", 0, [])])])
    top[1].Next = top[0]  # siblings loop
    top[1].First.First = top[1]  # and a child points back up
    top[1].First.Dest = Array([String("not a page"), Name.XYZ, None, None, None])
    save(pdf, "outline-loop")

    pdf = pikepdf.new()
    text_page(pdf, b"named")
    root, top = outline_items(pdf, [("named", None, []), ("action", None, [])])
    top[0].Dest = String("nowhere")
    top[1].A = Dictionary(S=Name.GoTo, D=Array([99, Name.Fit]))
    top[0].Title = 42
    save(pdf, "outline-named")

    pdf = pikepdf.new()
    text_page(pdf, b"meta")
    pdf.docinfo = pdf.make_indirect(Dictionary(Title=String("\u00fe\u00ff utf16 \u0416\u4e2d\U0001F600"),
                                               Author=Array([1, 2]), Subject=String("x" * 30000)))
    save(pdf, "metadata")
    pdf = pikepdf.new()
    text_page(pdf, b"blank title")
    pdf.docinfo = pdf.make_indirect(Dictionary(Title=String("   \t\u3000 "),
                                               Author=String(b"\xfe\xff\xd8\x00".decode("latin-1"))))
    save(pdf, "metadata-odd")

    # A page of many characters (more than one text layer holds), compressed small.
    pdf = pikepdf.new()
    line = b"(" + b"W" * 200 + b") Tj 0 -1 Td "
    text_page(pdf, content=b"BT /F1 1 Tf 0 790 Td " + line * 600 + b"ET")
    save(pdf, "many-chars")

    pdf = pikepdf.new()
    for i in range(40):
        text_page(pdf, b"packed %d" % i, (100 + i, 100 + i))
    save(pdf, "object-streams", packed=True)

    pdf = pikepdf.new()
    text_page(pdf, b"kids")
    kids = pdf.Root.Pages.Kids
    kids.append(pdf.Root.Pages)  # the page tree contains itself
    kids.append(String("not a page"))
    pdf.Root.Pages.Count = 3
    save(pdf, "page-tree-loop")

    pdf = pikepdf.new()
    text_page(pdf, content=b"q 1 0 0 1 0 0 cm BI /W 4 /H 4 /BPC 8 /CS /G ID \x00\x01\x02 EI Q (unterminated")
    save(pdf, "bad-content")

    # No page at all.
    with open(os.path.join(OUT, "no-pages.pdf"), "wb") as f:
        f.write(b"%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\n"
                b"trailer<</Root 1 0 R>>\n%%EOF\n")
    with open(os.path.join(OUT, "not-a-pdf.pdf"), "wb") as f:
        f.write(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")

    plain = os.path.join(OUT, "one-page.pdf")
    for name, args in [("encrypted-user", ["secret", "owner", "256"]),
                       ("encrypted-open", ["", "owner", "256", "--print=none", "--modify=none"]),
                       ("encrypted-rc4", ["", "o", "40", "--print=n", "--modify=n"])]:
        out = os.path.join(OUT, name + ".pdf")
        subprocess.run(["qpdf", "--allow-weak-crypto", "--encrypt", *args, "--", plain, out], check=True)


def real_first_pages(tmp):
    pages = []
    for src in REAL:
        if not os.path.exists(src):
            continue
        pdf_path = src
        if src.endswith(".gz"):
            pdf_path = os.path.join(tmp, os.path.basename(src)[:-3])
            with gzip.open(src) as f, open(pdf_path, "wb") as g:
                shutil.copyfileobj(f, g)
        out = os.path.join(tmp, "p1-" + os.path.basename(pdf_path))
        # Page 1 kept; the outline stays and points at pages that are gone.
        subprocess.run(["qpdf", pdf_path, "--pages", ".", "1", "--", "--deterministic-id", "--object-streams=generate",
                        "--recompress-flate", "--compression-level=9", out], check=True)
        pages.append(out)
    # One with a classic cross-reference table to break.
    if pages:
        plain = os.path.join(tmp, "plain-" + os.path.basename(min(pages, key=os.path.getsize))[3:])
        subprocess.run(["qpdf", min(pages, key=os.path.getsize), "--deterministic-id", "--object-streams=disable",
                        "--stream-data=compress", plain], check=True)
        pages.append(plain)
    return pages


def mutations(pages):
    rng = random.Random(20261213)
    for path in pages:
        name = os.path.splitext(os.path.basename(path))[0]
        data = open(path, "rb").read()
        variants = {}
        if len(data) <= LIMIT:
            variants["asis"] = data
        for frac in (0.5, 0.9):
            variants["trunc%d" % int(frac * 100)] = data[:min(int(len(data) * frac), LIMIT)]
        for k in (0, 2):
            flipped = bytearray(data[:LIMIT])
            for _ in range(8 << k):
                i = rng.randrange(len(flipped))
                flipped[i] ^= 1 << rng.randrange(8)
            variants["flip%d" % k] = bytes(flipped)
        if len(data) <= LIMIT:
            m = re.search(rb"startxref\s+(\d+)", data)
            if m:
                variants["startxref"] = data[:m.start(1)] + b"999999999" + data[m.end(1):]
            xref = data.find(b"\nxref")
            if xref >= 0:
                table = bytearray(data)
                for i in range(xref + 20, min(len(table), xref + 400)):
                    if 48 <= table[i] <= 57 and rng.random() < 0.3:
                        table[i] = rng.randrange(48, 58)
                variants["xref"] = bytes(table)
            tail = data.rfind(b"trailer")
            if tail >= 0:
                variants["notrailer"] = data[:tail]
        for label, blob in variants.items():
            assert len(blob) <= LIMIT, (name, label, len(blob))
            with open(os.path.join(OUT, "%s-%s.pdf" % (name, label)), "wb") as f:
                f.write(blob)


def main():
    os.makedirs(OUT, exist_ok=True)
    generated()
    with tempfile.TemporaryDirectory() as tmp:
        mutations(real_first_pages(tmp))
    for path in glob.glob(os.path.join(OUT, "*")):
        assert os.path.getsize(path) <= LIMIT, path


if __name__ == "__main__":
    main()
