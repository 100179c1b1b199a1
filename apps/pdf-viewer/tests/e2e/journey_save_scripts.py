"""Notes typed in other scripts reach the saved file as text: with the Note
tool, a Cyrillic, a Hebrew and a Chinese comment are typed into the real
window (xdotool types each character through a keysym of its own), Ctrl+S
saves through the file chooser, and pdftotext of the saved page gives each
text back — no question marks, no lost characters. A script no font on the
machine holds is left out, and the journey says so."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

LINES = ["Minutes of the harbour board", "second reading of the berth rules"]
NOTES = [  # (script, text, where on page 1 in points)
    ("Cyrillic", "Привет мир", (380.0, 260.0)),
    ("Hebrew", "שלום עולם", (380.0, 340.0)),
    ("Chinese", "你好世界", (380.0, 420.0)),
]
DIRECTION_MARKS = {chr(c) for c in range(0x202A, 0x202F)}


def has_font_for(text):
    chars = "".join(sorted({c for c in text if c != " "}))
    query = ":charset=" + " ".join(f"{ord(c):x}" for c in chars)
    res = subprocess.run(["fc-list", query, "family"], stdout=subprocess.PIPE, check=False)
    return bool(res.stdout.strip())


def type_slowly(j, text):
    """xdotool types a character outside the keyboard map by binding a spare
    keycode to its keysym first; the window must see each new binding before
    the key, or the character is lost. One character at a time leaves it room."""
    for ch in text:
        j.xdo("type", "--delay", 40, ch)
        time.sleep(0.15 * j.time_scale)


def run(j):
    pdf = h.write_pdf(j.fixture_path("minutes.pdf"), [LINES])
    out = j.fixture_path("minutes annotated.pdf")
    v = j.start_viewer(pdf)

    notes = [n for n in NOTES if has_font_for(n[1])]
    for script, text, _ in NOTES:
        if (script, text) not in [(n[0], n[1]) for n in notes]:
            j.log(f"skipping {script}: no font on this machine holds {text!r}")
    j.check(notes, "no font on this machine holds any of the scripts")

    for count, (script, text, at) in enumerate(notes, start=1):
        # Found again each time: the sidebar the first note opens moves the page.
        page = next(p for p in v.wait_pages() if p.number == 1)
        v.key("4")  # Note tool
        v.click(*page.to_screen(*at))
        j.wait_review(pdf, lambda r: len(r["comments"]) == count, f"the thread of the {script} note")
        j.wait_until(lambda: h.sidebar_rect(v.shot()), h.QUICK, "the sidebar with the comment editor")
        type_slowly(j, text)
        v.key("Return")
        j.wait_review(pdf, lambda r: any(c["body"] == text for c in r["comments"]),
                      f"the comment body {text!r}")
        j.ok(f"typed the {script} comment {text!r} into the note's editor")
        v.key("Escape")
        v.key("1")

    v.focus()
    j.save_through_chooser(v, out)
    j.wait_until(lambda: os.path.exists(out) and os.path.getsize(out) > 0, 10, f"the saved file at {out}")
    j.run("qpdf", "--check", out, timeout=20)
    text = j.run("pdftotext", out, "-", timeout=20).stdout.decode()
    lines = ["".join(c for c in line if c not in DIRECTION_MARKS).strip() for line in text.splitlines()]
    for script, typed, _ in notes:
        j.check(typed in lines, f"the saved page lacks the {script} note {typed!r}; pdftotext shows {lines}")
    j.check("?" not in text, f"the saved page shows a question mark: {text!r}")
    j.ok(f"pdftotext of the saved page gives back {[n[1] for n in notes]}; qpdf --check passes")


if __name__ == "__main__":
    h.main(run, "save_scripts", __doc__)
