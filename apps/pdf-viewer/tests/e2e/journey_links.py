"""Links in a PDF with the Select tool: the pointer turns into a hand over a
link; a click on a contents line goes to its chapter's page and place; Alt+Left
and Alt+Right go back and forward; a web link asks first and, on Open, is
handed to the desktop's handler (a fake here that records it); javascript: and
file: links are refused with a status; a drag that starts on a link selects
its text; with a markup tool a click on a link does nothing to the view."""
import ctypes
import ctypes.util
import os
import stat
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

CONTENTS = [
    "Contents",
    "Chapter three: the harbour survey",
    "The guide at example.org",
    "Run the example script",
    "Open the notes file",
]
WEB = "https://example.org/guide?part=2"
CHAPTER_Y = 300.0  # where on page 3 the chapter's link leads, points from the top
PAGES = [CONTENTS, ["Second page"], ["Third page"] + [""] * 9 + ["Chapter three: the harbour survey"], ["Last page"]]


def line_rect(line):
    x0, y0, x1, y1 = h.word_box(CONTENTS, line, CONTENTS[line])
    return x0 - 2, y0 - 4, x1 + 2, y1 + 5


LINKS = [
    (1, line_rect(1), (3, CHAPTER_Y)),
    (1, line_rect(2), WEB),
    (1, line_rect(3), "javascript:alert(1)"),
    (1, line_rect(4), "file:///etc/passwd"),
]


class CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


class Cursor:
    """The pointer's current cursor image as the X server shows it (XFixes)."""

    def __init__(self, display):
        self.xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xfixes = ctypes.CDLL(ctypes.util.find_library("Xfixes"))
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(CursorImage)
        self.xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
        self.xlib.XFree.argtypes = [ctypes.c_void_p]
        self.dpy = self.xlib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise h.Failure(f"could not open display {display} to read the cursor")

    def image(self):
        ptr = self.xfixes.XFixesGetCursorImage(self.dpy)
        img = ptr.contents
        shape = (img.width, img.height, tuple(img.pixels[i] for i in range(img.width * img.height)))
        self.xlib.XFree(ptr)
        return shape


def run(j):
    j.start_session_bus()
    launches = os.path.join(j.files, "launched.txt")
    handler = os.path.join(j.files, "fake-uri-handler")
    with open(handler, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{launches}'\n")
    os.chmod(handler, os.stat(handler).st_mode | stat.S_IXUSR)
    pdf = h.write_pdf(j.fixture_path("links.pdf"), PAGES, links=LINKS)
    v = j.start_viewer(pdf, env={"VELYN_URI_HANDLER": handler})
    state = lambda: j.remote("state")  # noqa: E731
    page = next(p for p in v.wait_pages() if p.number == 1)

    def centre(line):
        x0, y0, x1, y1 = line_rect(line)
        return page.to_screen((x0 + x1) / 2, (y0 + y1) / 2)

    # The hand over a link, the arrow beside it.
    cursor = Cursor(j.env["DISPLAY"])
    v.move(*page.to_screen(h.LEFT + 10, h.line_band(0)[0] + 5))  # "Contents": not a link
    time.sleep(0.3 * j.time_scale)
    plain = cursor.image()
    v.move(*centre(1))
    hand = j.wait_until(lambda: (lambda c: c if c != plain else None)(cursor.image()), h.QUICK,
                        "the cursor to change over a link")
    v.move(*page.to_screen(h.LEFT + 10, h.line_band(0)[0] + 5))
    j.wait_until(lambda: cursor.image() == plain, h.QUICK, "the cursor to change back beside the link")
    j.ok(f"the cursor over a link ({hand[0]}x{hand[1]}) differs from the one beside it, and comes back")

    # A click on the contents line goes to page 3, at the chapter's place.
    v.click(*centre(1))
    j.wait_until(lambda: state()["current_page"] == 3, h.QUICK, "the internal link to show page 3")
    # The chapter's line, 300 points down page 3, is the first text under the toolbar.
    def first_text_row():
        shot = v.shot()
        top = h.toolbar_bottom(shot)
        rows = h.text_rows(shot, (page.x0 + 2, top + 2, page.x1 - 2, shot.height - 60))
        return rows[0][0] - top if rows else None
    offset = j.wait_until(first_text_row, h.QUICK, "text on the page shown after the jump")
    j.check(offset < 70, f"the first line in view after the jump is {offset} px below the toolbar: "
                         "the view is not at the chapter's place")
    j.ok(f"a click on the contents line shows page 3 at the chapter's place (its line {offset} px under the toolbar)")

    v.key("alt+Left")
    j.wait_until(lambda: state()["current_page"] == 1, h.QUICK, "Alt+Left to go back to page 1")
    v.wait_top_page(1, "Alt+Left")
    v.key("alt+Right")
    j.wait_until(lambda: state()["current_page"] == 3, h.QUICK, "Alt+Right to go forward to page 3 again")
    v.key("alt+Left")
    j.wait_until(lambda: state()["current_page"] == 1, h.QUICK, "Alt+Left once more")
    j.ok("Alt+Left goes back to the contents, Alt+Right forward to the chapter, Alt+Left back again")

    # The web link asks first: Cancel opens nothing, Open hands it to the handler.
    page = next(p for p in v.wait_pages() if p.number == 1)
    v.click(*centre(2))
    j.wait_until(lambda: state()["link_prompt"] == WEB, h.QUICK, "the web link to ask before opening")
    v.key("Escape")
    j.wait_until(lambda: state()["link_prompt"] is None, h.QUICK, "Escape to dismiss the question")
    time.sleep(0.5 * j.time_scale)
    j.check(not os.path.exists(launches), "the web link was opened although the question was dismissed")
    v.click(*centre(2))
    j.wait_until(lambda: state()["link_prompt"] == WEB, h.QUICK, "the web link to ask again")

    def open_button():
        shot = v.shot()
        found = h.components(shot.near(h.ACCENT, 12), shot.width, shot.height, min_count=400)
        return next((b for b in found if 80 <= b.w <= 96 and 30 <= b.h <= 38), None)

    button = j.wait_until(open_button, h.QUICK, "the question's Open button")
    j.check(not os.path.exists(launches), "the web link was opened before Open was chosen")
    v.click(button.cx, button.cy)
    j.wait_until(lambda: os.path.exists(launches) and open(launches).read() == WEB + "\n", h.QUICK,
                 "the fake handler to record the web address")
    j.check(state()["link_prompt"] is None, "the question stayed after Open")
    j.ok(f"the web link asked first and, on Open, was handed to the desktop's handler: {WEB}")

    # A screen reader (here through the automation endpoint) finds the links by what they lead
    # to, and activating the chapter's link follows it as the click did.
    def links_in(node):
        found = [node] if node["role"] == "link" else []
        for child in node.get("children", []):
            found += links_in(child)
        return found
    labels = [n["label"] for n in links_in(j.remote("a11y"))]
    j.check(labels == ["Go to page 3", WEB, "javascript:alert(1)", "file:///etc/passwd"],
            f"the accessibility tree names the links {labels}")
    chapter = next(n for n in links_in(j.remote("a11y")) if n["label"] == "Go to page 3")
    j.check(j.remote("act", chapter["id"], "click") is True, "activating the chapter's link was not handled")
    j.wait_until(lambda: state()["current_page"] == 3, h.QUICK, "the activated link to show page 3")
    v.key("alt+Left")
    j.wait_until(lambda: state()["current_page"] == 1, h.QUICK, "Alt+Left after the activated link")
    j.ok(f"the accessibility tree lists the links as {labels}; activating one follows it")

    # Script and file links are refused, with the reason in the status.
    for line, expected in [(3, "This link wasn't opened: script links are not run"),
                           (4, "This link wasn't opened: file links are not followed")]:
        v.click(*centre(line))
        j.wait_until(lambda: state()["status"] == expected, h.QUICK, f"the status {expected!r}")
        j.check(state()["link_prompt"] is None and state()["current_page"] == 1,
                f"the refused link on line {line} asked or moved the view")
        j.ok(f"refused with the status {expected!r}")
    j.check(open(launches).read() == WEB + "\n", "a refused link reached the handler")

    # A drag that starts on a link selects its text and goes nowhere.
    sentinel = "clipboard before the copy"
    j.set_clipboard(sentinel)
    x0, y0, x1, y1 = h.word_box(CONTENTS, 1, "Chapter three")
    mid = (y0 + y1) / 2
    v.drag(page.to_screen(x0 + 1.5, mid), page.to_screen(x1 - 1.5, mid))
    v.key("ctrl+c")
    copied = j.wait_until(lambda: (lambda t: t if t not in (None, sentinel) else None)(j.clipboard()), h.QUICK,
                          "Ctrl+C after the drag over the link")
    j.check(copied == "Chapter three", f"the drag over the link copied {copied!r}, expected 'Chapter three'")
    j.check(state()["current_page"] == 1, "the drag over the link followed it")
    j.ok("a drag that starts on the link selects its text ('Chapter three') and stays on page 1")

    # With a markup tool a link is only page: a click leaves the view alone.
    v.key("Escape")
    v.key("2")
    j.wait_until(lambda: state()["tool"] == "highlight", h.QUICK, "the Highlight tool")
    v.click(*centre(1))
    time.sleep(0.6 * j.time_scale)
    j.check(state()["current_page"] == 1, "a click on a link with the Highlight tool followed it")
    v.move(*centre(1))
    time.sleep(0.3 * j.time_scale)
    j.check(cursor.image() != hand, "the hand shows over a link with the Highlight tool")
    j.ok("with the Highlight tool a click on the link leaves page 1 in view, and no hand shows")


if __name__ == "__main__":
    h.main(run, "links", __doc__)
