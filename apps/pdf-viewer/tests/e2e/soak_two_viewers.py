"""Two viewers of one file in one workspace, driven at random for a long while
(ten minutes unless VIEWER_SOAK_SECONDS says otherwise) through their
automation endpoints: notes, replies, edits, resolving, colours, deletions,
typed signatures, page copies, moves and deletions, undo and redo, zoom,
page turns and searches; highlights and ink strokes are dragged with the
real pointer (the endpoint has no action that makes them), at places read
from each viewer's accessibility tree. Often both viewers act at once, so
their changes cross in the room.

At the end, once both are quiet, the two viewers must agree with each other
and with the room: the same resource tree (pages, markup, threads), the same
review and pages in a save of each, and the room's review (review-dump)
holding the same records. Neither may exit, and the resident memory of each
(VmRSS, sampled every 20 s with both viewers in one view, page 1 at fit
page) may grow by at most 10 % over the last five minutes (the last half of a
run shorter than ten minutes; not judged below four, while the caches fill);
the curve is printed. The seed is printed first and VIEWER_SOAK_SEED replays its choices
(the timing of two processes is not replayed)."""
import json
import os
import random
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

DEFAULT_SECONDS = 600
MEMORY_WINDOW = 300.0  # seconds at the end of the run whose memory growth is bounded
MEMORY_GROWTH_LIMIT = 0.10
# The caches (rasters, markup pictures, page text) fill during the first
# minutes; a shorter try prints the curve without judging it.
MEMORY_JUDGED_FROM = 240
SAMPLE_EVERY = 2.0  # seconds between memory samples, at whatever the viewers show
CHECKPOINT_EVERY = 20.0  # seconds of driving between memory samples in one view
CHECKPOINT_SETTLE = 1.5  # seconds the viewers get to draw that view before the sample
QUIET_TIMEOUT = 60.0  # seconds both viewers get to agree once the driving stops

# The review stays small enough that every list fits the resource tree's
# windows (32 a list) and the final comparison sees all of it.
MAX_MARKUP = 20
MAX_SIGNATURES = 5
MAX_REPLIES = 6
MIN_PAGES, MAX_PAGES = 3, 12

WORDS = ("ledger harbour beacon tide anchor survey chart meridian sounding keeper ballast quay "
         "signal compass lantern channel buoy breakwater pilot mooring").split()
COLOURS = ("yellow", "green", "pink", "blue", "purple")
# Refusals that racing reviewers meet by design: an address the other viewer
# made stale, an action the state does not offer now, an undo refused.
EXPECTED_ERRORS = ("Error.NotFound", "Error.Unavailable", "Error.UnknownAction", "Error.Cancelled")
EXPECTED_FAILURES = ("Nothing to undo", "Nothing to redo", "Can't undo: someone else", "Can't redo: someone else")


def fixture_pages():
    """Six pages of distinct lines (fixed text, so every run searches the same words)."""
    rng = random.Random(7)
    pages = []
    for n in range(1, 7):
        lines = [f"Soak page {n}: {' '.join(rng.choice(WORDS) for _ in range(5))}"]
        lines += [" ".join(rng.choice(WORDS) for _ in range(7)) for _ in range(7)]
        pages.append(lines)
    return pages


PAGES = fixture_pages()


class Refused(Exception):
    """A remote call the viewer answered with an expected refusal."""


class Driver:
    def __init__(self, j, viewers, seed):
        self.j, self.viewers, self.rng = j, viewers, random.Random(seed)
        self.counts = {}  # action name -> [done, refused]
        self.seen = {"page": set(), "annotation": set(), "comment": set(), "signature": set()}
        self.lock = threading.Lock()  # the counts and the addresses seen, shared by two acting threads
        self.started = time.monotonic()
        self.checkpoints = []  # (seconds since start, [VmRSS KiB per viewer]) in the checkpoint view

    # -- the endpoint
    def call(self, viewer, *args, timeout=30):
        """`pdf-viewer --remote ARGS --pid PID`: the JSON answer, or Refused for an expected refusal."""
        cmd = [self.j.viewer_bin, "--remote"] + [str(a) for a in args] + ["--pid", str(viewer.proc.pid)]
        try:
            res = subprocess.run(cmd, env=self.j.env, capture_output=True, timeout=timeout * self.j.time_scale)
        except subprocess.TimeoutExpired:
            raise h.Failure(f"{viewer.label} did not answer {' '.join(map(str, args))} within {timeout} s")
        if res.returncode == 0:
            out = res.stdout.decode()
            return json.loads(out) if out.strip() else None
        err = res.stderr.decode(errors="replace").strip()
        if not viewer.alive():
            raise h.Failure(f"{viewer.label} exited with status {viewer.proc.returncode} "
                            f"(last call: {' '.join(map(str, args))})")
        if any(e in err for e in EXPECTED_ERRORS) or ("Error.Failed" in err and any(f in err for f in EXPECTED_FAILURES)):
            raise Refused(err)
        if args[0] == "act" and "did not carry out" in err:
            raise Refused(err)  # a node that the other viewer's change just took away
        raise h.Failure(f"{viewer.label}: --remote {' '.join(map(str, args))} answered unexpectedly: {err}")

    def tree(self, viewer):
        root = self.call(viewer, "tree")
        if not root:
            raise h.Failure(f"{viewer.label} has no resource tree (no bound document)")
        return root[0]

    # -- choosing targets
    @staticmethod
    def walk(resource):
        yield resource
        for child in resource["children"]:
            yield from Driver.walk(child)

    def targets(self, root, kind):
        found = [r for r in self.walk(root) if r["kind"] == f"pdf.{kind}"]
        with self.lock:
            self.seen[kind].update(r["address"] for r in found)
        return found

    def pick(self, rng, root, kind):
        """A resource of `kind` from this viewer's tree, or now and then an address seen
        before (perhaps deleted since): a stale address must be refused, never crash."""
        found = self.targets(root, kind)
        with self.lock:
            old = sorted(self.seen[kind])
        if old and (not found or rng.random() < 0.1):
            return {"address": rng.choice(old)}
        return rng.choice(found) if found else None

    # -- actions (each takes a viewer and its own random source)
    def note(self, v, rng):
        root = self.tree(v)
        if len(self.targets(root, "annotation")) >= MAX_MARKUP:
            return self.delete_markup(v, rng)
        self.call(v, "invoke", root["address"], "add-note", "--text", sentence(rng))

    def reply(self, v, rng):
        comment = self.pick(rng, self.tree(v), "comment")
        if comment is None:
            return self.note(v, rng)
        if len(comment.get("children", ())) >= MAX_REPLIES:
            return self.call(v, "invoke", comment["address"], "toggle-resolved")
        self.call(v, "invoke", comment["address"], "reply", "--text", sentence(rng))

    def edit(self, v, rng):
        comment = self.pick(rng, self.tree(v), "comment")
        if comment is not None:
            self.call(v, "invoke", comment["address"], "edit", "--text", sentence(rng))

    def resolve(self, v, rng):
        comment = self.pick(rng, self.tree(v), "comment")
        if comment is not None:
            self.call(v, "invoke", comment["address"], "toggle-resolved")

    def delete_comment(self, v, rng):
        comment = self.pick(rng, self.tree(v), "comment")
        if comment is not None:
            self.call(v, "invoke", comment["address"], "delete")

    def recolour(self, v, rng):
        mark = self.pick(rng, self.tree(v), "annotation")
        if mark is not None:
            self.call(v, "invoke", mark["address"], "change-color", "--text", rng.choice(COLOURS))

    def delete_markup(self, v, rng):
        mark = self.pick(rng, self.tree(v), "annotation")
        if mark is not None:
            self.call(v, "invoke", mark["address"], "delete")

    def signature(self, v, rng):
        root = self.tree(v)
        signatures = self.targets(root, "signature")
        if len(signatures) >= MAX_SIGNATURES or (signatures and rng.random() < 0.4):
            return self.call(v, "invoke", rng.choice(signatures)["address"], "delete")
        self.call(v, "invoke", root["address"], "add-typed-signature", "--text", rng.choice(WORDS).title())

    def page_change(self, v, rng):
        root = self.tree(v)
        count = self.call(v, "state")["page_count"]
        page = self.pick(rng, root, "page")
        if page is None:
            return
        verbs = ["move-up", "move-down"]
        if count < MAX_PAGES:
            verbs += ["duplicate"] * 2
        if count > MIN_PAGES:
            verbs += ["delete"]
        self.call(v, "invoke", page["address"], rng.choice(verbs))

    def history(self, v, rng):
        root = self.tree(v)
        self.call(v, "invoke", root["address"], "undo" if rng.random() < 0.7 else "redo")

    def view(self, v, rng):
        root = self.tree(v)
        verb = rng.choice(["zoom-in", "zoom-in", "zoom-out", "zoom-out", "fit-page", "fit-width", "next-page",
                           "previous-page", "toggle-sidebar", "toggle-pages", "goto"])
        if verb == "goto":
            count = self.call(v, "state")["page_count"]
            return self.call(v, "operation", json.dumps({"GoToPage": {"page": rng.randint(1, max(1, count))}}))
        self.call(v, "invoke", root["address"], verb)

    def search(self, v, rng):
        flags = [f for f, p in (("--whole-word", 0.5), ("--case", 0.3)) if rng.random() < p]
        query = rng.choice(WORDS)
        if rng.random() < 0.2:
            query = query[:rng.randint(2, len(query))]
        found = self.call(v, "search", query, *flags)
        if found and found.get("count") and rng.random() < 0.5:
            results = next((r for r in self.tree(v)["children"] if r["kind"] == "pdf.search"), None)
            if results and results["children"]:
                self.call(v, "invoke", rng.choice(results["children"])["address"], "open")

    # Pointer gestures: the tool and the swatch chosen through the endpoint,
    # the stroke dragged by the real pointer over a page the viewer shows.
    def shown_page(self, v, rng):
        """(page bounds, canvas bounds, the fixture page's lines or None) of a page in view."""
        tree = self.call(v, "a11y")
        nodes = list(self.walk_a11y(tree))
        canvas = next((n for n in nodes if n["role"] == "canvas" and n["bounds"]), None)
        pages = [n for n in nodes if (n["id"] or "").startswith("pdf.page-view:") and n["bounds"]]
        if canvas is None or not pages:
            return None
        c = canvas["bounds"]
        inside = []
        for n in pages:
            b = n["bounds"]
            x0, y0, x1, y1 = max(b["x0"], c["x0"]), max(b["y0"], c["y0"]), min(b["x1"], c["x1"]), min(b["y1"], c["y1"])
            if x1 - x0 > 60 and y1 - y0 > 60:
                inside.append((b, (x0 + 6, y0 + 6, x1 - 6, y1 - 6), lines_of(n["text"])))
        return rng.choice(inside) if inside else None

    @staticmethod
    def walk_a11y(node):
        yield node
        for child in node["children"]:
            yield from Driver.walk_a11y(child)

    def gesture(self, v, rng, tool):
        shown = self.shown_page(v, rng)
        if shown is None:
            return self.view(v, rng)
        bounds, (cx0, cy0, cx1, cy1), lines = shown
        scale = (bounds["x1"] - bounds["x0"]) / h.PAGE_W

        def to_window(x, y):
            return bounds["x0"] + x * scale, bounds["y0"] + y * scale

        if tool == 2:  # a highlight: from the start of a word of a line to the end of a later word
            k = rng.randrange(len(lines)) if lines else 0
            words = lines[k].split() if lines else None
            if words:
                a = rng.randrange(len(words))
                b = rng.randrange(a, len(words))
                start = h.word_box(lines, k, words[a])[0]
                end = h.word_box(lines, k, words[b])[2]
            else:
                start, end = h.LEFT, h.LEFT + 100
            top, bottom = h.line_band(k)
            points = [to_window(start + 1, top + 2), to_window(end - 1, bottom - 2)]
        else:  # an ink stroke: a few random points joined
            points = [to_window(rng.uniform(40, h.PAGE_W - 40), rng.uniform(60, h.PAGE_H - 60)) for _ in range(3)]
        if not all(cx0 <= x <= cx1 and cy0 <= y <= cy1 for x, y in points):
            return self.view(v, rng)  # that part of the page is scrolled away: move instead
        self.call(v, "act", f"pdf.swatch:{rng.choice(COLOURS)}", "click")
        self.call(v, "act", f"pdf.tool:{tool}", "click")
        try:  # never in a thread of its own: one pointer
            v.move(*points[0])
            self.j.xdo("mousedown", 1)
            for a, b in zip(points, points[1:]):
                for s in range(1, 9):
                    v.move(a[0] + (b[0] - a[0]) * s / 8, a[1] + (b[1] - a[1]) * s / 8)
                    time.sleep(0.01)
            self.j.xdo("mouseup", 1)
        finally:
            self.call(v, "act", "pdf.tool:1", "click")

    def highlight(self, v, rng):
        self.gesture(v, rng, 2)

    def ink(self, v, rng):
        self.gesture(v, rng, 3)

    # -- the run
    ACTIONS = (  # (name, weight, uses the pointer)
        ("highlight", 8, True), ("ink", 6, True), ("note", 8, False), ("reply", 8, False), ("edit", 4, False),
        ("resolve", 5, False), ("delete_comment", 3, False), ("recolour", 5, False), ("delete_markup", 6, False),
        ("signature", 3, False), ("page_change", 8, False), ("history", 8, False), ("view", 10, False),
        ("search", 6, False),
    )

    def run_one(self, name, viewer, rng):
        try:
            getattr(self, name)(viewer, rng)
            outcome = 0
        except Refused:
            outcome = 1
        with self.lock:
            self.counts.setdefault(name, [0, 0])[outcome] += 1

    def checkpoint(self):
        """Both viewers in one view (page 1, fit page), then their memory: samples taken
        in the same view compare, where those taken at random zooms swing with the rasters."""
        for v in self.viewers:
            self.call(v, "operation", json.dumps({"GoToPage": {"page": 1}}))
            self.call(v, "invoke", self.tree(v)["address"], "fit-page")
        time.sleep(CHECKPOINT_SETTLE)
        self.checkpoints.append((time.monotonic() - self.started, [vm_rss_kib(v.proc.pid) for v in self.viewers]))

    def drive(self, seconds):
        names = [a[0] for a in self.ACTIONS]
        weights = [a[1] for a in self.ACTIONS]
        pointer = {a[0] for a in self.ACTIONS if a[2]}
        end = time.monotonic() + seconds
        next_checkpoint = time.monotonic()
        steps = 0
        while time.monotonic() < end:
            if time.monotonic() >= next_checkpoint:
                self.checkpoint()
                next_checkpoint += CHECKPOINT_EVERY
            for v in self.viewers:
                if not v.alive():
                    raise h.Failure(f"{v.label} exited with status {v.proc.returncode} after {steps} steps")
            first = self.rng.choices(names, weights)[0]
            together = first not in pointer and self.rng.random() < 0.4
            if together:  # both viewers act at once: their changes cross in the room
                second = self.rng.choice([n for n in names if n not in pointer])
                plan = [(first, self.viewers[0], random.Random(self.rng.random())),
                        (second, self.viewers[1], random.Random(self.rng.random()))]
                errors = []

                def act(name, viewer, rng):
                    try:
                        self.run_one(name, viewer, rng)
                    except BaseException as e:  # noqa: BLE001 - carried to the driving thread
                        errors.append(e)

                threads = [threading.Thread(target=act, args=p) for p in plan]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join()
                if errors:
                    raise errors[0]
            else:
                self.run_one(first, self.rng.choice(self.viewers), random.Random(self.rng.random()))
            steps += 1
        self.checkpoint()
        return steps


def sentence(rng):
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 9)))


def lines_of(text):
    """The fixture page whose first line the page text holds (a copied page too), else None."""
    if not text:
        return None
    return next((p for p in PAGES if p[0] in text), None)


# ---- memory ----------------------------------------------------------------------

def vm_rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


class Sampler(threading.Thread):
    """VmRSS of each viewer every SAMPLE_EVERY seconds: (seconds since start, [KiB per viewer])."""

    def __init__(self, viewers, started):
        super().__init__(daemon=True)
        self.viewers, self.samples, self.stop = viewers, [], threading.Event()
        self.started = started

    def run(self):
        while not self.stop.is_set():
            self.samples.append((time.monotonic() - self.started, [vm_rss_kib(v.proc.pid) for v in self.viewers]))
            self.stop.wait(SAMPLE_EVERY)


def trend(points):
    """The least-squares line through (t, value) points: (value at the first t, at the last t)."""
    n = len(points)
    mt = sum(t for t, _ in points) / n
    mv = sum(v for _, v in points) / n
    var = sum((t - mt) ** 2 for t, _ in points)
    slope = sum((t - mt) * (v - mv) for t, v in points) / var if var else 0.0
    return mv + slope * (points[0][0] - mt), mv + slope * (points[-1][0] - mt)


def memory_report(j, sampler, checkpoints, labels, seconds):
    """Prints the memory curve: each checkpoint's VmRSS (one view) and the range the
    free-running samples took since the one before. Returns each viewer's growth over
    the last MEMORY_WINDOW seconds (half the run when shorter): the change of the
    least-squares line through the checkpoints in it, relative to its start."""
    j.check(len(checkpoints) >= 3 and all(None not in rss for _, rss in checkpoints),
            f"too few memory samples were taken: {checkpoints}")
    print("memory curve (VmRSS in MiB at each checkpoint, [low-high] of the samples between):", flush=True)
    print("   t/s  " + "  ".join(f"{label:>24}" for label in labels), flush=True)
    before = 0.0
    for t, rss in checkpoints:
        between = [r for ts, r in sampler.samples if before < ts <= t and None not in r]
        cells = []
        for i, r in enumerate(rss):
            low = min((x[i] for x in between), default=r)
            high = max((x[i] for x in between), default=r)
            cells.append(f"{r / 1024:7.1f} [{low / 1024:6.1f}-{high / 1024:6.1f}]")
        print(f"{t:6.0f}  " + "  ".join(f"{c:>24}" for c in cells), flush=True)
        before = t
    window = min(MEMORY_WINDOW, seconds / 2)
    end = checkpoints[-1][0]
    inside = [(t, rss) for t, rss in checkpoints if t >= end - window - 1]
    if len(inside) < 2:
        inside = checkpoints[-2:]
    growths = []
    for i, label in enumerate(labels):
        first, last = trend([(t, rss[i]) for t, rss in inside])
        growth = last / first - 1
        growths.append(growth)
        peak = max((r[i] for ts, r in sampler.samples if ts >= inside[0][0] and None not in r), default=0)
        print(f"MEMORY {label} over the last {inside[-1][0] - inside[0][0]:.0f} s ({len(inside)} checkpoints): "
              f"{inside[0][1][i] / 1024:.1f} -> {inside[-1][1][i] / 1024:.1f} MiB, trend {first / 1024:.1f} -> "
              f"{last / 1024:.1f} MiB ({growth * 100:+.1f} %), peak {peak / 1024:.1f} MiB", flush=True)
    return growths


# ---- agreement -------------------------------------------------------------------

def comparable(root):
    """A viewer's resource tree without what belongs to its own view (the document's
    actions, search, outline) or to one invocation (payloads with fresh ids)."""
    def strip(r):
        return {"address": r["address"], "kind": r["kind"], "label": r["label"],
                "actions": [(a.get("id"), a.get("label")) for a in r.get("actions", [])],
                "children": [strip(c) for c in r["children"]]}
    return [strip(c) for c in root["children"]
            if c["kind"] not in ("pdf.search", "pdf.outline-item")]


def settle(j, driver, viewers, pdf):
    """Waits until both viewers' counts agree with the room and stay so; returns the room's review."""
    def counts(viewer):
        s = driver.call(viewer, "state")
        return s["review"]["annotations"], s["review"]["comments"], s["review"]["signatures"], s["page_count"]

    state = {"last": None, "same": 0}

    def probe():
        room = j.review(pdf)
        now = [counts(v) for v in viewers] + [(len(room["annotations"]), len(room["comments"]),
                                               len(room["signatures"]), len(room["pages"]))]
        state["same"] = state["same"] + 1 if now == state["last"] and len(set(now)) == 1 else 0
        state["last"] = now
        return room if state["same"] >= 3 else None

    try:
        return j.wait_until(probe, QUIET_TIMEOUT, "both viewers to agree with the room", interval=0.5)
    except h.Failure as e:
        raise h.Failure(f"{e}: counts (annotations, comments, signatures, pages) A, B, room = {state['last']}")


def saved_review(j, driver, viewer, path):
    root = driver.tree(viewer)
    outcome = driver.call(viewer, "invoke", root["address"], "save-as", "--path", path, "--form", "editable", timeout=60)
    j.check(outcome and outcome.get("outcome") == "completed", f"{viewer.label}'s save answered {outcome}")
    j.run("qpdf", "--check", path, timeout=60)
    carried = json.loads(j.run("qpdf", "--show-attachment=io.velyn.pdfviewer.review.json", path, timeout=30).stdout)
    carried.pop("review-id", None)  # new for every save
    text = j.run("pdftotext", "-layout", path, "-", timeout=60).stdout.decode()
    return carried, [p.strip().split("\n")[0] if p.strip() else "" for p in text.split("\f")]


def check_agreement(j, driver, viewers, pdf):
    room = settle(j, driver, viewers, pdf)
    for v in viewers:
        driver.call(v, "operation", json.dumps({"GoToPage": {"page": 1}}))
    trees = [comparable(driver.tree(v)) for v in viewers]
    if trees[0] != trees[1]:
        a, b = (json.dumps(t, indent=1).splitlines() for t in trees)
        diff = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
        raise h.Failure(f"the viewers' resource trees differ from line {diff}: A {a[diff:diff + 3]} B {b[diff:diff + 3]}")
    tree = trees[0]
    pages = [r["address"].rsplit(":", 1)[1] for r in tree if r["kind"] == "pdf.page"]
    j.check(pages == room["pages"], f"the viewers show the pages {pages}, the room's plan is {room['pages']}")

    def ids(kind):
        return sorted(r["address"].split(":", 1)[1] for r in tree for r in Driver.walk(r) if r["kind"] == kind)

    j.check(ids("pdf.annotation") == sorted(a["id"] for a in room["annotations"]),
            f"the viewers' markup {ids('pdf.annotation')} is not the room's {[a['id'] for a in room['annotations']]}")
    j.check(ids("pdf.comment") == sorted(c["id"] for c in room["comments"]),
            f"the viewers' comments {ids('pdf.comment')} are not the room's {[c['id'] for c in room['comments']]}")
    j.check(ids("pdf.signature") == sorted(s["id"] for s in room["signatures"]),
            "the viewers' signatures are not the room's")
    replies = sum(len(c["replies"]) for c in room["comments"])
    j.check(len(ids("pdf.reply")) == replies, f"the viewers list {len(ids('pdf.reply'))} replies, the room holds {replies}")
    j.ok(f"both viewers show the room's review: {len(room['annotations'])} marks, {len(room['comments'])} comments "
         f"({replies} replies), {len(room['signatures'])} signatures, {len(pages)} pages")

    saves = [saved_review(j, driver, v, j.fixture_path(f"soak-{v.label}.pdf")) for v in viewers]
    if saves[0][0] != saves[1][0]:
        a, b = (json.dumps(s[0], indent=1, sort_keys=True).splitlines() for s in saves)
        diff = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
        raise h.Failure(f"the reviews the two viewers save differ from line {diff}: "
                        f"A {a[diff:diff + 3]} B {b[diff:diff + 3]}")
    j.check(saves[0][1] == saves[1][1], f"the two saves hold different pages: {saves[0][1]} / {saves[1][1]}")
    j.check(len([p for p in saves[0][1] if p]) == len(pages), f"a save holds {saves[0][1]}, the plan {len(pages)} pages")
    j.ok("a save from each viewer carries the same review and the same pages, and passes qpdf --check")
    return room


def run(j):
    seconds = float(os.environ.get("VIEWER_SOAK_SECONDS", DEFAULT_SECONDS))
    seed = int(os.environ.get("VIEWER_SOAK_SEED") or random.SystemRandom().randrange(1 << 32))
    j.log(f"seed {seed} (VIEWER_SOAK_SEED={seed} replays its choices), {seconds:.0f} s of driving")
    j.start_session_bus()
    pdf = h.write_pdf(j.fixture_path("soak.pdf"), PAGES)
    a = j.start_viewer(pdf, label="viewer-a")
    b = j.start_viewer(pdf, label="viewer-b")
    b.move_window(a.width + 40, 0)
    viewers = [a, b]
    driver = Driver(j, viewers, seed)

    # The pointer gestures work before they are left to chance: one highlight
    # in A and one ink stroke in B reach the room.
    driver.gesture(a, random.Random(seed), 2)
    driver.gesture(b, random.Random(seed + 1), 3)
    j.wait_review(pdf, lambda r: sorted(x["kind"] for x in r["annotations"]) == ["highlight", "ink"],
                  "a highlight dragged in viewer A and an ink stroke drawn in viewer B")
    j.ok("a highlight dragged in A and an ink stroke drawn in B are in the room")

    sampler = Sampler(viewers, driver.started)
    sampler.start()
    started = time.monotonic()
    steps = driver.drive(seconds)
    sampler.stop.set()
    sampler.join()
    j.log(f"{steps} steps in {time.monotonic() - started:.0f} s")
    for name, (done, refused) in sorted(driver.counts.items()):
        print(f"ACTIONS {name}: {done} done, {refused} refused", flush=True)
    for v in viewers:
        j.check(v.alive(), f"{v.label} exited with status {v.proc.returncode}")
    room = check_agreement(j, driver, viewers, pdf)
    for v in viewers:
        said = {}
        for line in v.log_text().splitlines():
            if line.startswith(("[warning]", "[error]")) or "CRITICAL" in line or "WARNING" in line:
                said[line] = said.get(line, 0) + 1
        for line, n in sorted(said.items()):
            print(f"LOG {v.label} {n}x {line}", flush=True)
        j.check(not any(line.startswith("[error]") or "CRITICAL" in line for line in said),
                f"{v.label} logged errors: {sorted(said)}")
    kinds = {}
    for x in room["annotations"]:
        kinds[x["kind"]] = kinds.get(x["kind"], 0) + 1
    j.log(f"the room ends with markup {kinds}")
    growths = memory_report(j, sampler, driver.checkpoints, [v.label for v in viewers], seconds)
    if seconds < MEMORY_JUDGED_FROM:
        j.ok(f"neither viewer exited; memory is not judged for a run shorter than {MEMORY_JUDGED_FROM} s")
        return
    for v, growth in zip(viewers, growths):
        j.check(growth <= MEMORY_GROWTH_LIMIT,
                f"{v.label}'s resident memory grew by {growth * 100:.1f} % over the last part of the run")
    j.ok("neither viewer exited; resident memory of each grew by at most 10 % over the window")


if __name__ == "__main__":
    h.main(run, "soak_two_viewers", __doc__, screen=(2600, 1000))
