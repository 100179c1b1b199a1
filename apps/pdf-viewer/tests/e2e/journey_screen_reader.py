"""What a screen reader sees and does, through the client one uses (pyatspi on
the AT-SPI bus): it finds the viewer's application and its toolbar buttons by
name, reads page 1 aloud through the Text interface and compares it with
pdftotext, types a query into the search input through EditableText and
reads the match count from the status node, and presses "Next page" and sees
the page change and the buttons' states follow. With the bridge on, the idle
window still draws no frames and uses no CPU."""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

PAGES = [
    ["Harbour survey, first part", "the beacon on the east mole is lit", "pilots keep to the dredged channel"],
    ["Harbour survey, second part", "soundings taken at low water near the beacon"],
    ["Harbour survey, third part", "a second beacon marks the bar"],
]
QUERY = "beacon"


def words(text):
    return text.split()


def run(j):
    # The harness keeps GTK away from the accessibility bus; this journey is
    # about that bus. The session bus starts it on demand (org.a11y.Bus).
    j.env.pop("NO_AT_BRIDGE", None)
    j.start_session_bus()
    pdf = h.write_pdf(j.fixture_path("harbour.pdf"), PAGES)
    v = j.start_viewer(pdf)
    # The Draw tool reads no text; a screen reader still gets the pages' text.
    v.key("3")

    # pyatspi finds both buses from the environment and the display's root window.
    os.environ.update(j.env)
    os.environ.pop("NO_AT_BRIDGE", None)
    import pyatspi  # noqa: E402

    desktop = pyatspi.Registry.getDesktop(0)

    def viewer_app():
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == v.proc.pid:
                return app
        return None

    app = j.wait_until(viewer_app, 15, "the viewer's application on the AT-SPI desktop")
    j.ok(f"the viewer is on the AT-SPI desktop as {app.name!r}")

    def find(role, name=None, pattern=None):
        def match(acc):
            if acc is None or acc.getRole() != role:
                return False
            return acc.name == name if pattern is None else re.fullmatch(pattern, acc.name or "") is not None
        return pyatspi.findDescendant(app, match)

    def fresh(acc):
        acc.clearCache()
        return acc

    def states(acc):
        return fresh(acc).getState()

    def wait_find(role, name=None, pattern=None, what=None, timeout=8):
        return j.wait_until(lambda: find(role, name, pattern), timeout, what or f"{name or pattern} in the tree")

    buttons = {name: wait_find(pyatspi.ROLE_PUSH_BUTTON, name)
               for name in ("Open PDF", "Previous page", "Next page", "Find in document")}
    previous, following = buttons["Previous page"], buttons["Next page"]
    j.check(not states(previous).contains(pyatspi.STATE_SENSITIVE), "Previous page is sensitive on page 1")
    j.check(states(following).contains(pyatspi.STATE_SENSITIVE), "Next page is not sensitive on page 1")
    action = following.queryAction()
    j.check(action.nActions >= 1 and action.getName(0) == "click", f"Next page's first action is {action.getName(0)!r}")
    def on_screen(name, acc):
        x, y, w, hgt = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        j.check(v.x <= x and x + w <= v.x + v.width and v.y <= y and y + hgt <= v.y + v.height and w > 0 and hgt > 0,
                f"{name}'s extents {(x, y, w, hgt)} lie outside the window at {(v.x, v.y, v.width, v.height)}")

    on_screen("Find in document", buttons["Find in document"])
    # The chevrons live on the page bubble, which fades: on screen while it
    # shows, and then not showing (and without extents) but still there.
    if states(following).contains(pyatspi.STATE_SHOWING):
        on_screen("Next page", following)
    else:
        j.check(following.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)[2] <= 0,
                "Next page is not showing yet has extents")
    j.ok("toolbar buttons found by name with their actions, states and on-screen extents")

    # Page 1 read aloud: its text, as pdftotext reads the same page.
    page = wait_find(pyatspi.ROLE_PAGE, "Page 1")
    expected = j.run("pdftotext", "-f", "1", "-l", "1", pdf, "-", timeout=20).stdout.decode()

    def page_text():
        text = fresh(page).queryText()
        return text.getText(0, -1) if text.characterCount > 0 else None

    spoken = j.wait_until(page_text, 10, "page 1's text through the Text interface")
    j.check(words(spoken) == words(expected), f"page 1 reads {spoken!r}; pdftotext reads {expected!r}")
    text = page.queryText()
    first = spoken.index("beacon")
    cx, cy, cw, ch = text.getCharacterExtents(first, pyatspi.DESKTOP_COORDS)
    px, py, pw, ph = page.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    j.check(cw > 0 and ch > 0 and px <= cx and cx + cw <= px + pw and py <= cy and cy + ch <= py + ph,
            f"the box of 'b' in beacon {(cx, cy, cw, ch)} is not on page 1 at {(px, py, pw, ph)}")
    j.check(text.getOffsetAtPoint(cx + cw // 2, cy + ch // 2, pyatspi.DESKTOP_COORDS) == first,
            "the character under the box of 'b' is not that 'b'")
    j.ok(f"page 1 reads as pdftotext reads it ({len(words(spoken))} words), with its characters' boxes on the page")

    # Search: open the bar with its button, type through EditableText.
    buttons["Find in document"].queryAction().doAction(0)
    entry = wait_find(pyatspi.ROLE_ENTRY, "Search PDF", what="the search input after Find in document")
    j.check(states(entry).contains(pyatspi.STATE_EDITABLE), "the search input is not editable")
    entry.queryEditableText().setTextContents(QUERY)
    expected_count = sum(line.count(QUERY) for lines in PAGES for line in lines)
    count = wait_find(pyatspi.ROLE_STATUS_BAR, pattern=rf"{expected_count} matches",
                      what=f"the status reading {expected_count} matches")
    attributes = dict(a.split(":", 1) for a in fresh(count).getAttributes())
    j.check(attributes.get("container-live") == "polite" and attributes.get("id") == "pdf.search.count",
            f"the match count's attributes are {attributes}")
    typed = fresh(entry).queryText()
    j.check(typed.getText(0, -1) == QUERY, f"the search input reads {typed.getText(0, -1)!r}")
    j.ok(f"set {QUERY!r} through EditableText; the status reads {count.name!r} (live polite)")

    # Next page: the canvas says page 2, Previous page turns sensitive.
    following.queryAction().doAction(0)
    canvas = wait_find(pyatspi.ROLE_CANVAS, f"Page 2 of {len(PAGES)}", what="the canvas on page 2 after Next page")
    j.wait_until(lambda: states(previous).contains(pyatspi.STATE_SENSITIVE), 5,
                 "Previous page to turn sensitive on page 2")
    j.check(states(following).contains(pyatspi.STATE_SENSITIVE), "Next page is not sensitive on page 2 of 3")
    v.wait_top_page(2, "page 2 at the top of the window after Next page")
    j.ok(f"Next page pressed: the canvas reads {canvas.name!r} and Previous page is sensitive")

    # Idle: once the frames stop, none come and the process sleeps.
    def cpu_ticks():
        with open(f"/proc/{v.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime

    last = {"frame": None, "since": time.monotonic()}

    def settled():
        frame = j.remote("state")["frame"]
        if frame != last["frame"]:
            last.update(frame=frame, since=time.monotonic())
        return time.monotonic() - last["since"] >= 1.0

    j.wait_until(settled, 10, "the window to stop drawing frames", interval=0.25)
    frame, ticks = j.remote("state")["frame"], cpu_ticks()
    time.sleep(2.0)  # the idle span being measured, not a wait for an event
    idle_frames, idle_ticks = j.remote("state")["frame"] - frame, cpu_ticks() - ticks
    j.check(idle_frames == 0 and idle_ticks <= 2,
            f"idle for 2 s with the bridge on: {idle_frames} frames and {idle_ticks} CPU ticks")
    j.ok(f"idle for 2 s with the bridge on: no frames, {idle_ticks} CPU ticks")


if __name__ == "__main__":
    h.main(run, "screen_reader", __doc__)
