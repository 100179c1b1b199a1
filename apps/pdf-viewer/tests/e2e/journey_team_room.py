"""Two reviewers on two computers (two data directories) with the same PDF at
different paths share one review through a PostgreSQL team room: a note made
before the team room is merged into the shared review, notes travel live, the
status says Synced and Offline in words, edits made while the server is down
are kept and merged when it returns, and a viewer killed right after an edit
pushes it when it starts again."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

TEAMROOM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "scripts", "teamroom")
SYNCED = "Synced"
OFFLINE = "Offline — changes are kept on this computer"
LINES = ["Budget review for the harbour works", "figures checked by two reviewers"]


class TeamRoom:
    def __init__(self, j):
        self.dir = tempfile.mkdtemp(prefix="velyn-teamroom-journey-")
        self.env = dict(os.environ, VELYN_TEAMROOM_DIR=self.dir, VELYN_TEAMROOM_FSYNC="off")
        self.run("start")
        # The journey's viewers work in the harness's workspace.
        self.url = self.run("grant", "reviewer", h.WORKSPACE_ID).strip().splitlines()[-1].split("=", 1)[1]
        j.log(f"team room at {self.url}")

    def run(self, *command):
        res = subprocess.run([TEAMROOM, *command], env=self.env, capture_output=True, timeout=120)
        if res.returncode != 0:
            raise h.Failure(f"scripts/teamroom {' '.join(command)} failed: {res.stderr.decode(errors='replace')}")
        return res.stdout.decode()

    def close(self):
        try:
            self.run("stop")
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)


def run(j):
    j.start_session_bus()
    room = TeamRoom(j)
    try:
        journey(j, room)
    finally:
        room.close()


def journey(j, room):
    original = h.write_pdf(j.fixture_path("budget.pdf"), [LINES, ["Appendix"]])
    paths = {}
    for who in ("a", "b"):
        folder = os.path.join(j.home, f"computer-{who}", "Documents" if who == "a" else "Downloads")
        os.makedirs(folder)
        paths[who] = shutil.copy(original, os.path.join(folder, "budget.pdf" if who == "a" else "budget (1).pdf"))
    data = {who: {"XDG_DATA_HOME": os.path.join(j.home, f"computer-{who}", "data")} for who in ("a", "b")}
    team = {who: dict(data[who], VELYN_ROOM_URL=room.url) for who in ("a", "b")}

    def state(v):
        return j.remote("state", "--pid", v.proc.pid)

    def note(v, text):
        doc = j.remote("tree", "--pid", v.proc.pid)[0]["address"]
        j.remote("invoke", doc, "add-note", "--text", text, "--pid", v.proc.pid)

    def wait_state(v, what, probe, timeout=15):
        last = {}

        def check():
            last["s"] = state(v)
            return probe(last["s"])
        try:
            return j.wait_until(check, timeout, what, interval=0.2)
        except h.Failure as e:
            raise h.Failure(f"{e}; the state is {last.get('s')}")

    # Before the team room: A reviews alone, under the path of its copy.
    alone = j.start_viewer(paths["a"], label="a-alone", env=data["a"])
    wait_state(alone, "A's record bound", lambda s: s["record"] == "bound")
    note(alone, "written before the team room")
    j.check(state(alone)["sync"] is None, "a viewer without VELYN_ROOM_URL reports a sync state")
    alone.proc.send_signal(signal.SIGTERM)
    alone.proc.wait(timeout=10 * j.time_scale)
    j.ok("viewer A alone made a note under its path's record and closed")

    a = j.start_viewer(paths["a"], label="viewer-a", env=team["a"])
    b = j.start_viewer(paths["b"], label="viewer-b", env=team["b"])
    b.move_window(a.width + 40, 0)
    for v in (a, b):
        wait_state(v, f"{v.label} Synced", lambda s: s["sync"] == SYNCED and s["record"] == "bound")
    wait_state(b, "A's earlier note in B", lambda s: s["review"]["comments"] == 1)
    j.ok("A's earlier note was merged into the shared review; B, with the file elsewhere, shows it")

    note(a, "live from A")
    wait_state(b, "the live note in B", lambda s: s["review"]["comments"] == 2, timeout=5)
    j.ok("a note made in A shows in B")

    room.run("stop")
    for v in (a, b):
        wait_state(v, f"{v.label} offline", lambda s: s["sync"] == OFFLINE and s["status"] == OFFLINE)
    note(a, "offline in A")
    note(b, "offline in B")
    j.check(state(a)["review"]["comments"] == 3 and state(b)["review"]["comments"] == 3,
            "edits made offline do not show at once on their own computer")
    j.ok("with the server down both say so in words and keep editing")

    room.run("start")
    for v in (a, b):
        wait_state(v, f"{v.label} merged after the server returned",
                   lambda s: s["sync"] == SYNCED and s["review"]["comments"] == 4, timeout=30)
    j.ok("after the server returned both hold all four notes")

    # A viewer killed right after an edit, while the server is down, loses nothing.
    room.run("stop")
    wait_state(b, "B offline", lambda s: s["sync"] == OFFLINE)
    note(b, "made just before B was killed")
    os.killpg(b.proc.pid, signal.SIGKILL)
    b.proc.wait(timeout=10)
    room.run("start")
    wait_state(a, "A back in step", lambda s: s["sync"] == SYNCED)
    j.check(state(a)["review"]["comments"] == 4, "A shows B's note before B could have sent it")
    b2 = j.start_viewer(paths["b"], label="viewer-b-again", env=team["b"])
    wait_state(b2, "B restarted with its note", lambda s: s["review"]["comments"] == 5)
    wait_state(a, "B's note pushed on restart", lambda s: s["review"]["comments"] == 5, timeout=15)
    j.ok("the note made just before B was killed reached A when B started again")


if __name__ == "__main__":
    h.main(run, "team_room", __doc__, screen=(2600, 1000))
