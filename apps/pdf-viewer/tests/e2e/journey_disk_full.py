"""A full disk under the room: a highlight made while the disk is full stays in
the window, the status says it could not be stored and why, nothing stored
before is damaged, and once space is freed the idle window stores it by itself.

The data home is a real 2 MiB tmpfs, mounted in a private mount namespace
(the journey re-runs itself under `unshare -m`); where the machine allows no
such mount the journey says so and is skipped (exit 77)."""
import errno
import os
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

SKIP = 77
NAMESPACE_MARK = "E2E_DISK_FULL_NAMESPACE"
DISK_SIZE = "2m"
LINES = [
    "Inspection of the pumping station",
    "the intake screens were cleared",
    "the standby pump started on the first try",
    "the logbook is kept in the control room",
]
X_FROM, X_TO = 120.0, 300.0
FULL_STATUS = "Your change is kept in this window but could not be stored: disk full"
STORED_STATUS = "The changes kept in this window are stored now"


def enter_private_mount_namespace():
    """Re-runs this script in a mount namespace of its own, or skips."""
    if os.environ.get(NAMESPACE_MARK) == "1":
        probe_dir = tempfile.mkdtemp(prefix="e2e-disk-probe-")
        try:
            res = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", probe_dir],
                                 capture_output=True, text=True)
            if res.returncode != 0:
                print(f"SKIP disk_full: cannot mount a tmpfs here: {res.stderr.strip()}", flush=True)
                sys.exit(SKIP)
            subprocess.run(["umount", probe_dir], check=True)
        finally:
            os.rmdir(probe_dir)
        return
    probe = subprocess.run(["unshare", "-m", "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        print(f"SKIP disk_full: this machine allows no private mount namespace: {probe.stderr.strip()}", flush=True)
        sys.exit(SKIP)
    env = dict(os.environ, **{NAMESPACE_MARK: "1"})
    # util-linux makes the new namespace's mounts private: nothing leaks out.
    result = subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable] + sys.argv, env=env)
    sys.exit(result.returncode)


def mount_small_disk(j, path):
    res = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={DISK_SIZE},mode=0700", "tmpfs", path],
                         capture_output=True, text=True)
    j.check(res.returncode == 0, f"mounting the small disk at {path}: {res.stderr.strip()}")
    j.log(f"a {DISK_SIZE} tmpfs is the data home at {path}")


def fill(path):
    """Writes a filler file until the disk refuses; returns its path."""
    filler = os.path.join(path, "filler")
    block = b"x" * 65536
    with open(filler, "wb", buffering=0) as f:
        while True:
            try:
                f.write(block)
            except OSError as e:
                if e.errno != errno.ENOSPC:
                    raise
                break
    # Whatever is left in smaller pieces too.
    with open(filler, "ab", buffering=0) as f:
        try:
            while True:
                f.write(b"x" * 512)
        except OSError as e:
            if e.errno != errno.ENOSPC:
                raise
    return filler


def room_files(data_home):
    rooms = []
    for root, _, files in os.walk(data_home):
        rooms += [os.path.join(root, f) for f in files if f.endswith(".sqlite3") and os.path.basename(root) == "rooms"]
    return rooms


def integrity(room):
    db = sqlite3.connect(f"file:{room}?mode=ro", uri=True)
    try:
        return db.execute("PRAGMA integrity_check").fetchone()[0]
    finally:
        db.close()


def highlight_boxes(v, page):
    shot = v.shot()
    mask = shot.mask((235, 255), (215, 250), (120, 200))
    return [b for b in h.components(mask, shot.width, shot.height, (page.x0, page.y0, page.x1, page.y1), min_count=200)]


def highlight_line(v, page, line):
    top, base = h.line_band(line)
    v.drag(page.to_screen(X_FROM, top + 2), page.to_screen(X_TO, base - 2))


def run(j):
    data_home = j.env["XDG_DATA_HOME"]
    mount_small_disk(j, data_home)
    j.start_session_bus()
    pdf = h.write_pdf(j.fixture_path("station.pdf"), [LINES])
    v = j.start_viewer(pdf)
    page = next(p for p in v.wait_pages() if p.number == 1)
    v.key("2")  # Highlight tool

    highlight_line(v, page, 1)
    j.wait_review(pdf, lambda r: len(r["annotations"]) == 1, "the first highlight stored in the room")
    rooms = room_files(data_home)
    j.check(len(rooms) == 1, f"expected one room file on the small disk, found {rooms}")
    j.ok(f"the first highlight is stored in {os.path.basename(rooms[0])} on the tmpfs")

    filler = fill(data_home)
    j.ok(f"the disk is full ({os.path.getsize(filler)} bytes of filler)")
    highlight_line(v, page, 3)
    state = j.wait_until(lambda: (lambda s: s if s["status"] == FULL_STATUS else None)(j.remote("state")),
                         h.QUICK, f"the status {FULL_STATUS!r}")
    j.ok(f"the status says: {state['status']}")
    boxes = j.wait_until(lambda: (lambda b: b if len(b) == 2 else None)(highlight_boxes(v, page)), h.QUICK,
                         "both highlights shown in the window")
    j.ok(f"the window shows both highlights: {boxes}")
    review = j.review(pdf)
    j.check(len(review["annotations"]) == 1,
            f"another process should read only the stored highlight while the disk is full: {review['annotations']}")
    j.check(integrity(rooms[0]) == "ok", f"the room is damaged: {integrity(rooms[0])}")
    j.ok("another process reads the earlier highlight; integrity_check says ok")

    os.remove(filler)
    j.ok("space freed; no input goes to the window from here on")
    pointer = j.pointer()
    j.wait_review(pdf, lambda r: len(r["annotations"]) == 2, "the kept highlight stored once space is free",
                  timeout=h.QUICK * j.time_scale)
    state = j.wait_until(lambda: (lambda s: s if s["status"] == STORED_STATUS else None)(j.remote("state")),
                         h.QUICK, f"the status {STORED_STATUS!r}")
    j.ok(f"the status says: {state['status']}")
    j.check(j.pointer() == pointer, "the pointer moved while waiting for the retry")
    review = j.review(pdf)
    ids = [a["id"] for a in review["annotations"]]
    j.check(len(ids) == 2 and len(set(ids)) == 2, f"expected two distinct highlights, found {ids}")
    j.check(integrity(rooms[0]) == "ok", f"the room is damaged after the retry: {integrity(rooms[0])}")
    j.ok(f"both highlights are in the room once ({ids}); integrity_check says ok")


if __name__ == "__main__":
    enter_private_mount_namespace()
    h.main(run, "disk_full", __doc__)
