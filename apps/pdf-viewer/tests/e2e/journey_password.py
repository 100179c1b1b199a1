"""A password-protected PDF, opened as a person opens it: the error screen
asks for the password in a field that has the keyboard at once (typed keys go
in without a click), shows bullets, and says "That password is not correct"
after a wrong one and Enter; the right one and Enter show the page. A screen
reader finds a password text whose text is bullets. Saving writes a copy
without a password (qpdf says it is not encrypted, and checks it), and the
status says so. A script opens a PDF that forbids changes with a password in
its Open operation, and its save is refused with a clear status. Neither
password appears in State(), the accessibility tree, the viewer's log or any
file of the private home (the room included); nor does the PDF's own text
(a bookmark's title) reach the search catalogue or the text cache there."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

PAGES = [
    ["Board minutes, closed session", "the harbour budget is approved"],
    ["Second page of the minutes", "no further business"],
]
RIGHT = "tide-table-42"
WRONG = "low-water-17"
OWNER = "harbour-master-9"
SCRIPT_PASSWORD = "pilot-boat-88"
BOOKMARK = "Closed session agenda"  # the PDF's own words: kept out of the files on disk too
DANGER = (212, 63, 122)


def walk(node):
    yield node
    for child in node["children"]:
        yield from walk(child)


def run(j):
    j.env.pop("NO_AT_BRIDGE", None)  # the screen reader's view is checked too
    j.start_session_bus()
    plain = h.write_pdf(j.fixture_path("plain.pdf"), PAGES, outline=[(BOOKMARK, 2)])
    locked = j.fixture_path("minutes.pdf")
    j.run("qpdf", "--encrypt", RIGHT, OWNER, "256", "--", plain, locked)
    fixed = j.fixture_path("fixed.pdf")
    j.run("qpdf", "--encrypt", SCRIPT_PASSWORD, OWNER, "256", "--modify=none", "--", plain, fixed)
    answers = []  # every State() and accessibility tree read, searched for the passwords at the end

    def state():
        s = j.remote("state")
        answers.append(repr(s))
        return s

    def a11y():
        tree = j.remote("a11y")
        answers.append(repr(tree))
        return tree

    v = j.start_viewer(locked, expect_page=False)
    j.wait_until(lambda: state()["password"]["needed"], h.QUICK, "State() to say a password is needed")
    field = j.wait_until(lambda: next((n for n in walk(a11y()) if n["role"] == "password-input"), None), h.QUICK,
                         "a password input in the accessibility tree")
    j.check(field["focused"] and field["id"] == "pdf.password", f"the password input is {field}")
    j.ok("the error screen asks for the password, and its field has the focus")

    # Typed at once: no click first. The field shows one bullet per character.
    v.type(WRONG)
    field = j.wait_until(lambda: next((n for n in walk(a11y()) if n["role"] == "password-input"
                                       and n["value"] == "\u2022" * len(WRONG)), None), h.QUICK,
                         "the typed characters in the field, as bullets")
    before = v.shot()
    v.key("Return")
    s = j.wait_until(lambda: (lambda s: s if s["password"]["refused"] else None)(state()), h.QUICK,
                     "State() to report the refused password")
    j.check(not s["document_loaded"] and "password" in (s["open_error"] or ""), f"after a wrong password: {s}")
    tree = a11y()
    refusal = [n for n in walk(tree) if n["role"] == "status" and n["label"] == "That password is not correct"]
    j.check(refusal, "no 'That password is not correct' status in the accessibility tree")
    field = next(n for n in walk(tree) if n["role"] == "password-input")
    j.check(field["focused"] and field["value"] == "", f"after the refusal the field is {field}")

    # On screen: a new line in the danger colour under the field, where nothing of it was before.
    def danger_rows():
        shot = v.shot()
        mask = shot.near(DANGER, 40)
        was = before.near(DANGER, 40)
        fresh = bytes(1 if a and not b else 0 for a, b in zip(mask, was))
        found = [b for b in h.components(fresh, shot.width, shot.height, min_count=8) if b.cy > shot.height / 2]
        return found if len(found) >= 5 else None
    rows = j.wait_until(danger_rows, h.QUICK, "the refusal drawn in the danger colour")
    j.ok(f"a wrong password and Enter: 'That password is not correct', drawn at y {min(b.y0 for b in rows)}, "
         "and the field is empty and focused again")

    # A screen reader finds a password text; what it reads is bullets.
    os.environ.update(j.env)
    import pyatspi  # noqa: E402
    desktop = pyatspi.Registry.getDesktop(0)

    def viewer_app():
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == v.proc.pid:
                return app
        return None

    app = j.wait_until(viewer_app, 15, "the viewer on the AT-SPI desktop")
    v.type("abc")
    entry = j.wait_until(lambda: pyatspi.findDescendant(app, lambda a: a is not None
                                                        and a.getRole() == pyatspi.ROLE_PASSWORD_TEXT), 8,
                         "a password text on the AT-SPI desktop")

    def spoken():
        entry.clearCache()
        text = entry.queryText()
        return text.getText(0, -1) if text.characterCount == 3 else None

    read = j.wait_until(spoken, h.QUICK, "the password text to hold three characters")
    j.check(read == "\u2022" * 3, f"a screen reader reads the password field as {read!r}")
    j.check(entry.getState().contains(pyatspi.STATE_FOCUSED), "the password text is not focused for AT-SPI")
    j.ok(f"AT-SPI: a focused password text named {entry.name!r} that reads {read!r}")

    # The right password: the page shows.
    v.key("ctrl+a", "BackSpace")
    v.type(RIGHT)
    v.key("Return")
    v.wait_rendered()
    s = state()
    j.check(s["document_loaded"] and s["page_count"] == 2 and not s["password"]["needed"] and s["open_error"] is None,
            f"after the right password: {s}")
    j.ok("the right password and Enter: page 1 is drawn and State() has the 2-page document")

    # Saving writes a copy without a password, and says so.
    out = j.fixture_path("minutes-reviewed.pdf")
    j.save_through_chooser(v, out)
    s = j.wait_until(lambda: (lambda s: s if (s["status"] or "").startswith("Saved") else None)(state()), 10,
                     "the saved status")
    j.check(s["status"] == "Saved annotated PDF to minutes-reviewed.pdf without password protection",
            f"the status after the save reads {s['status']!r}")
    shown = j.run("qpdf", "--show-encryption", out, check=False).stdout.decode()
    j.check("File is not encrypted" in shown, f"qpdf --show-encryption of the copy says {shown!r}")
    j.check(j.run("qpdf", "--check", out, check=False).returncode == 0, "qpdf --check finds errors in the copy")
    text = j.run("pdftotext", out, "-").stdout.decode()
    j.check("harbour budget is approved" in text, f"the copy reads {text!r}")
    j.ok("the saved copy opens without a password (qpdf: not encrypted, --check clean) and the status says so")

    # A script opens a PDF that forbids changes, with its password in the Open operation.
    opened = j.remote("operation", '{"Open":{"path":"%s","password":"%s"}}' % (fixed, SCRIPT_PASSWORD))
    answers.append(repr(opened))
    j.check(opened.get("outcome") == "completed", f"the scripted open answered {opened}")
    j.wait_until(lambda: state()["path"] == fixed and state()["document_loaded"], h.QUICK,
                 "the scripted open to show fixed.pdf")
    refused = j.remote("operation", '{"SaveAs":{"path":"%s"}}' % j.fixture_path("fixed-copy.pdf"), expect_ok=False)
    answers.append(refused)
    j.check(state()["status"] == "This PDF's permissions don't allow saving a changed copy",
            f"after a refused save the status reads {state()['status']!r} ({refused})")
    j.check(not os.path.exists(j.fixture_path("fixed-copy.pdf")), "a refused save wrote a file")
    j.ok("a script opens a protected PDF with the password in its Open operation; its save is refused, nothing written")

    # The passwords are nowhere: answers, the log, any file the viewer wrote (the room included).
    secrets = [RIGHT, WRONG, SCRIPT_PASSWORD]
    for secret in secrets:
        j.check(all(secret not in a for a in answers), f"{secret!r} appears in an automation answer")
        j.check(secret not in v.log_text(), f"{secret!r} appears in the viewer's log")
    rooms = []
    for folder, _, names in os.walk(j.home):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                data = f.read()
            if name.endswith((".sqlite3", ".sqlite3-wal")):
                rooms.append(name)
            for secret in secrets + [BOOKMARK]:
                j.check(secret.encode() not in data, f"{secret!r} is stored in {path}")
    j.check(rooms, "no room file was written to look in")
    j.ok(f"no password in {len(answers)} automation answers, the log, or the home's files ({', '.join(rooms)})")


if __name__ == "__main__":
    h.main(run, "password", __doc__)
