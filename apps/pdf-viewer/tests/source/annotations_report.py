"""What pikepdf reads of a PDF's annotations, attachments and page content.

    annotations_report.py FILE.pdf

Prints one JSON object: "pages", each with the SHA-256 of its decoded content
streams and its annotations in /Annots order (links named by the /NM of the
annotation they point at), and "attachments", each embedded file's MIME type
and bytes in hex.
"""
import hashlib
import json
import sys

import pikepdf


def text(value):
    return str(value) if value is not None else None


def numbers(value):
    return [float(v) for v in value] if value is not None else None


def named(annot, key):
    target = annot.get(key)
    return text(target.get("/NM")) if target is not None else None


def content_digest(page):
    contents = page.obj.get("/Contents")
    if contents is None:
        return hashlib.sha256(b"").hexdigest()
    streams = list(contents) if isinstance(contents, pikepdf.Array) else [contents]
    return hashlib.sha256(b"".join(s.read_bytes() for s in streams)).hexdigest()


def annotation(annot):
    ink = annot.get("/InkList")
    appearance = annot.get("/AP")
    return {
        "subtype": text(annot.get("/Subtype")),
        "nm": text(annot.get("/NM")),
        "author": text(annot.get("/T")),
        "contents": text(annot.get("/Contents")),
        "irt": named(annot, "/IRT"),
        "popup": named(annot, "/Popup"),
        "parent": named(annot, "/Parent"),
        "state": text(annot.get("/State")),
        "state_model": text(annot.get("/StateModel")),
        "color": numbers(annot.get("/C")),
        "rect": numbers(annot.get("/Rect")),
        "quad_points": numbers(annot.get("/QuadPoints")),
        "ink_list": [numbers(stroke) for stroke in ink] if ink is not None else None,
        "modified": text(annot.get("/M")),
        "created": text(annot.get("/CreationDate")),
        "appearance": appearance is not None and "/N" in appearance,
    }


def main(path):
    with pikepdf.open(path) as pdf:
        report = {"pages": [], "attachments": {}}
        for page in pdf.pages:
            annots = page.obj.get("/Annots") or []
            report["pages"].append({"content": content_digest(page), "annotations": [annotation(a) for a in annots]})
        for name, spec in pdf.attachments.items():
            file = spec.get_file()
            report["attachments"][name] = {"mime": file.mime_type, "hex": file.read_bytes().hex()}
    json.dump(report, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1])
