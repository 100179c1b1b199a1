"""A running viewer driven from a script through `pdf-viewer --remote` alone:
it goes to a page, adds a note and answers it, recolours a highlight, copies
and moves a page, finds a word and goes to its third match, and saves. Each
step is checked where a script would see it (State(), the resource tree), in
the window (the page shown) and in the saved file (qpdf --check, pdftotext)."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

PAGES = [
    ["Harbour survey, first part", "the beacon on the east mole is lit"],
    ["Harbour survey, second part", "soundings taken at low water"],
    ["Harbour survey, third part", "a second beacon marks the bar", "the beacon keeper signs the log"],
    ["Harbour survey, last part", "no further remarks"],
]
NOTE, REPLY = "Checked against the chart", "Agreed, chart of 1962"


def walk(resource):
    yield resource
    for child in resource["children"]:
        yield from walk(child)


def run(j):
    j.start_session_bus()
    pdf = h.write_pdf(j.fixture_path("harbour.pdf"), PAGES)
    v = j.start_viewer(pdf)
    # What a script listening on the bus hears: the viewer's signals.
    signals_log = open(os.path.join(j.root, "signals.log"), "wb")
    monitor = subprocess.Popen(["dbus-monitor", "--session", "type='signal',interface='io.velyn.pdfviewer.Automation'"],
                               env=j.env, stdout=signals_log, stderr=subprocess.DEVNULL, start_new_session=True)
    j.procs.append(monitor)
    time.sleep(0.3 * j.time_scale)  # the monitor's match rule is in place before anything changes

    running = j.remote("list")
    j.check([r["pid"] for r in running] == [v.proc.pid], f"--remote list shows {running}, not pid {v.proc.pid}")
    state = j.remote("state")
    j.check((state["page_count"], state["current_page"], state["record"]) == (4, 1, "bound"),
            f"the state of a freshly opened 4-page file is {state}")
    root = j.remote("tree")[0]
    doc = root["address"]
    j.ok(f"one viewer on the bus (pid {v.proc.pid}); its tree's root is {doc}")

    # Go to page 3 through its page resource.
    pages = [r for r in root["children"] if r["kind"] == "pdf.page"]
    j.remote("invoke", pages[2]["address"], "open")
    j.check(j.remote("state")["current_page"] == 3, "invoking page 3's open did not make it current")
    v.wait_top_page(3, "page 3 at the top of the view after the remote go-to-page")
    j.ok("the page resource's open shows page 3 in the window")

    # A highlight made by hand (the Highlight tool and a drag), to be recoloured remotely.
    page = next(p for p in v.wait_pages() if p.number == 3)
    v.key("2")
    v.drag(page.to_screen(80, h.line_band(1)[0]), page.to_screen(260, h.line_band(1)[1]))
    review = j.wait_review(pdf, lambda r: len(r["annotations"]) == 1, "the highlight made by dragging")
    v.key("1")

    # A note with its text, then a reply to it.
    j.remote("invoke", doc, "add-note", "--text", NOTE)
    tree = j.remote("tree")[0]
    comments = [r for r in walk(tree) if r["kind"] == "pdf.comment"]
    j.check(len(comments) == 1 and comments[0]["label"] == f"Comment — {NOTE}",
            f"the tree lists the comments {[c['label'] for c in comments]}")
    j.remote("invoke", comments[0]["address"], "reply", "--text", REPLY)
    replies = j.remote("resolve", comments[0]["address"])["children"]
    j.check([r["label"] for r in replies] == [f"Reply — {REPLY}"], f"the comment's replies are {replies}")

    highlight = next(r for r in walk(tree) if r["kind"] == "pdf.annotation" and r["label"].startswith("Highlight"))
    j.remote("invoke", highlight["address"], "change-color", "--text", "green")
    review = j.wait_review(pdf, lambda r: any(a["color"] == "green" for a in r["annotations"])
                           and any(c["replies"] for c in r["comments"]), "the green highlight and the reply")
    comment = next(c for c in review["comments"] if c["body"] == NOTE)
    j.check(comment["page"] == 3 and comment["replies"] == [{"author": comment["replies"][0]["author"], "body": REPLY}],
            f"the room holds the comment {comment}")
    j.ok("a note on page 3 with its reply and a highlight turned green are in the room")

    # Copy page 1 and move the copy down. The tree lists pages from the
    # current one: back to page 1 first (an operation, as a script sends it).
    j.remote("operation", '{"GoToPage":{"page":1}}')
    j.remote("invoke", pages[0]["address"], "duplicate")
    tree = j.remote("tree")[0]
    pages = [r for r in tree["children"] if r["kind"] == "pdf.page"]
    j.check(j.remote("state")["page_count"] == 5, "duplicating page 1 did not make 5 pages")
    copy = pages[1]
    j.check(":source-" not in copy["address"], f"page 2 should be the copy: {[p['address'] for p in pages]}")
    j.remote("invoke", copy["address"], "move-down")
    j.remote("invoke", copy["address"], "move-down")
    tree = j.remote("tree")[0]
    order = [r["address"] for r in tree["children"] if r["kind"] == "pdf.page"]
    j.check(order.index(copy["address"]) == 3, f"the copy should be page 4 after moving down twice: {order}")
    j.ok("page 1 was duplicated and its copy moved down to position 4")

    # Find "beacon" and go to its third match.
    found = j.remote("search", "beacon", "--whole-word")
    j.check(found["count"] == 4, f"expected 4 whole-word matches of beacon (page 1, its copy, page 3 twice): {found}")
    match = found["matches"][2]
    tree = j.remote("tree")[0]
    results = next(r for r in tree["children"] if r["kind"] == "pdf.search")["children"]
    j.remote("invoke", results[2]["address"], "open")
    state = j.remote("state")
    j.check(state["search"]["current_match"] == 3 and state["current_page"] == match["page"],
            f"going to match 3 (page {match['page']}) left the state at {state['search']}, page {state['current_page']}")
    j.ok(f"match 3 of {found['count']} is current, on page {match['page']}")

    # What a script gets wrong is told, and changes nothing.
    err = j.remote("invoke", doc, "fly", expect_ok=False)
    j.check("has no action \"fly\"" in err and "Error.UnknownAction" in err, f"an unknown action answered {err!r}")
    err = j.remote("resolve", "pdf.comment:gone", expect_ok=False)
    j.check("Error.NotFound" in err, f"a stale address answered {err!r}")

    saved = j.fixture_path("harbour-reviewed.pdf")
    outcome = j.remote("invoke", doc, "save-as", "--path", saved)
    j.check(outcome == {"operation": "save-as", "outcome": "completed"}, f"the save answered {outcome}")
    j.run("qpdf", "--check", saved, timeout=20)
    text = j.run("pdftotext", "-layout", saved, "-", timeout=20).stdout.decode()
    pages_text = text.split("\f")
    j.check(len([p for p in pages_text if p.strip()]) == 5, f"the saved file should have 5 pages: {text!r}")
    j.check("first part" in pages_text[0] and "first part" in pages_text[3] and "second part" in pages_text[1],
            f"the saved pages are not in the plan's order: {[p.strip()[:30] for p in pages_text]}")
    j.ok("the save answered once written; qpdf --check passes and pdftotext shows the 5 pages in order")

    def heard():
        with open(os.path.join(j.root, "signals.log"), "rb") as f:
            text = f.read().decode(errors="replace")
        return text if "member=OperationFinished" in text else None
    text = j.wait_until(heard, 5, "the OperationFinished signal of the save")
    j.check("member=Changed" in text, "no Changed signal was heard while the script changed the viewer")
    j.check('"operation":"save-as","outcome":"completed"' in text, f"OperationFinished did not carry the outcome: {text[-400:]!r}")
    j.ok("a listener on the bus heard Changed() and OperationFinished() with the save's outcome")


if __name__ == "__main__":
    h.main(run, "remote", __doc__)
