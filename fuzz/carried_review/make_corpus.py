#!/usr/bin/python3
"""Writes the seed corpus of the carried_review fuzzer: review JSON as a save
embeds it, and damaged variants (wrong member types, malformed records, bad
numbers, deep nesting, duplicate members, a later version). Run with python3:
./make_corpus.py [DIR] (default: corpus/ beside this script). The files are
kept in the repository."""
import json
import os
import sys

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

REVIEW = {
    "format": "io.velyn.pdfviewer.review", "version": 1, "review-id": "0d9f5c1e-2b7a-4e31-9c55-6d1e0b8a7f42",
    "form": "editable",
    "annotations": [
        {"id": "h1", "page": 1, "kind": "highlight", "color": "blue", "author": "Ana", "x": 10.5, "y": 20, "w": 100,
         "h": 12},
        {"id": "i1", "page": 2, "kind": "ink", "color": "pink", "author": "Ben", "points": [[1, 2], [3.25, 4]],
         "origin": "file"},
        {"id": "n1", "page": 3, "kind": "note", "color": "purple", "author": "Zo\u00eb", "x": 300, "y": 400,
         "origin": "flattened"},
    ],
    "comments": [
        {"id": "c1", "anno": "n1", "page": 3, "author": "Zo\u00eb", "body": "\u041e\u0442\u0432\u0435\u0442",
         "created": 7, "resolved": True, "replies": [{"id": "r1", "author": "Dan", "body": "yes"}], "origin": "file"},
    ],
    "signatures": [
        {"id": "s1", "page": 1, "x": 50, "y": 60, "w": 200, "h": 80, "signer": "Ana Lee", "date": "2026-12-13",
         "strokes": [[[0.1, 0.2], [0.3, 0.4]]]},
        {"id": "s2", "page": 2, "x": 5, "y": 6, "w": 7, "h": 8, "signer": "Typed", "date": "2026-12-12",
         "strokes": None, "origin": "flattened"},
    ],
}


def write(name, text):
    with open(os.path.join(OUT, name + ".json"), "w", encoding="utf-8", newline="") as f:
        f.write(text)


def variant(**changes):
    v = json.loads(json.dumps(REVIEW))
    v.update(changes)
    return json.dumps(v, ensure_ascii=False)


os.makedirs(OUT, exist_ok=True)
write("review", json.dumps(REVIEW, ensure_ascii=False))
write("flattened_later_version", variant(form="flattened", version=7, future={"x": [1, 2]}))
write("wrong_member_types", variant(annotations={"id": "x"}, comments="none", signatures=[1, "2", None, []],
                                    version="1"))
write("malformed_records", variant(annotations=[
    {"id": "a", "page": 0, "kind": "note", "x": 1, "y": 1},
    {"id": "b", "page": -3, "kind": "note", "x": 1, "y": 1},
    {"id": "c", "page": 18446744073709551615, "kind": "note", "x": 1, "y": 1},
    {"id": "d", "page": 1, "kind": "ink", "points": [[1], [1, 2, 3], ["a", 1]]},
    {"id": "e", "page": 1, "kind": "highlight", "x": 1e308, "y": -1e308, "w": 1e-320, "h": 0},
    {"id": "", "page": 1, "kind": "note", "x": 1, "y": 1},
], comments=[{"id": "c", "page": 1, "created": 18446744073709551615, "replies": [{"id": 5}, "x", {"id": "ok"}]},
             {"id": "d", "page": 1, "created": -9223372036854775808, "resolved": "yes", "anno": 4}],
    signatures=[{"id": "s", "page": 1, "x": 1, "y": 1, "w": 1, "h": 1, "strokes": [[[0, 0]], "x"]}]))
write("deep_nesting", '{"format":"io.velyn.pdfviewer.review","version":1,"review-id":"r","annotations":' +
      "[" * 5000 + "]" * 5000 + "}")
write("duplicate_members", '{"format":"io.velyn.pdfviewer.review","version":1,"version":2,"review-id":"a",'
      '"review-id":"b","annotations":[{"id":"x","id":"y","page":1,"kind":"note","x":1,"y":2}]}')
write("truncated", json.dumps(REVIEW)[:200])
write("not_an_object", "[1, 2, 3]")
