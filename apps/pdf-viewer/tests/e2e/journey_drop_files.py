"""Files dragged from another application onto the window, as from a file
manager: a PNG dropped on the page rail between the first two thumbnails
becomes the second page, and a PDF dropped on the page area opens. The drag is
a real XDND drag from a small GTK window (drag_source.py) driven by xdotool;
the outcome is read from the window's pixels and from State() on the bus."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_harness as h  # noqa: E402

PAGES = [["Report, first page"], ["Report, second page"], ["Report, third page"]]
IMAGE_COLOUR = (200, 60, 150)
WHITE = (255, 255, 255)
SOURCE_AT = (1320, 80)  # beside the 1280-wide viewer window on the 1600-wide screen


def is_image_page(shot, page):
    px = shot.pixel(int(page.x0 + page.w / 2), int((page.y0 + page.y1) / 2))
    return all(abs(a - b) <= 12 for a, b in zip(px, IMAGE_COLOUR))


def drag_files(j, files, target):
    """Starts a drag source offering `files`, drags from it to `target` (screen
    coordinates) with real pointer events, and waits for it to have served the drop."""
    source = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "drag_source.py"),
                               str(SOURCE_AT[0]), str(SOURCE_AT[1])] + list(files),
                              env=j.env, stdout=subprocess.PIPE,
                              stderr=open(os.path.join(j.root, "drag-source.log"), "ab"), start_new_session=True)
    j.procs.append(source)
    line = source.stdout.readline().decode().strip()
    j.check(line == "ready", f"the drag source did not start: {line!r}")
    wid = j.wait_until(lambda: (j.xdo("search", "--name", "^drag source$") or "").split(), h.QUICK,
                       "the drag source's window")[0]
    geometry = dict(kv.split("=") for kv in j.xdo("getwindowgeometry", "--shell", wid).split())
    start = (int(geometry["X"]) + 60, int(geometry["Y"]) + 40)
    time.sleep(0.3 * j.time_scale)  # the source's window settled before the press
    j.xdo("mousemove", "--sync", *start)
    j.xdo("mousedown", 1)
    # Past GTK's drag threshold inside the source first, so that the drag has
    # begun (and grabbed the pointer) before the pointer leaves for the viewer.
    for k in range(1, 6):
        j.xdo("mousemove", start[0] - 4 * k, start[1])
        time.sleep(0.05 * j.time_scale)
    time.sleep(0.2 * j.time_scale)
    start = (start[0] - 20, start[1])
    steps = 24
    for k in range(1, steps + 1):
        t = k / steps
        j.xdo("mousemove", round(start[0] + (target[0] - start[0]) * t), round(start[1] + (target[1] - start[1]) * t))
        time.sleep(0.03 * j.time_scale)
    time.sleep(0.2 * j.time_scale)  # the target's answer to the last motion
    j.xdo("mouseup", 1)
    served = source.stdout.readline().decode().strip()
    j.check(served == "dragged", f"the drop never asked the source for its files (it said {served!r})")
    # The source hands the files over after the line above: it stays until the caller saw the outcome.
    return source


def run(j):
    j.start_session_bus()
    report = h.write_pdf(j.fixture_path("report.pdf"), PAGES)
    stamp = h.write_solid_png(j.fixture_path("stamp.png"), 120, 90, IMAGE_COLOUR)
    letter = h.write_pdf(j.fixture_path("letter.pdf"), [["A letter of one page"]])
    v = j.start_viewer(report)

    rail = h.rail_rect(v.shot())
    if rail is None:
        v.click(29, 28)  # the first toolbar button shows the page rail
        rail = j.wait_until(lambda: h.rail_rect(v.shot()), h.QUICK, "the page rail")
    # Between the first two thumbnails: the rail's tall white boxes.
    shot = v.shot()
    thumbs = sorted((b for b in h.components(shot.near(WHITE, 2), shot.width, shot.height, rail, min_count=3000)
                     if b.h > b.w and b.w < rail[2] - rail[0] - 20), key=lambda b: b.y0)
    j.check(len(thumbs) >= 2, f"two thumbnails in the rail {rail}, found {thumbs}")
    target = (v.x + round(thumbs[0].cx), v.y + (thumbs[0].y1 + thumbs[1].y0) // 2)
    j.log(f"dropping the PNG at {target} (rail {rail}, thumbnails {thumbs[:2]})")
    source = drag_files(j, [stamp], target)

    last = {}

    def four_pages():
        last.update(j.remote("state"))
        return dict(last) if last["page_count"] == 4 else None

    try:
        state = j.wait_until(four_pages, 8, "four pages after the PNG was dropped on the rail")
    except h.Failure as e:
        raise h.Failure(f"{e}; the viewer's state: {last}")
    j.check(state["current_page"] == 2, f"the viewer did not go to the dropped page: {state}")

    def second_is_image():
        shot = v.shot()
        pages = [p for p in h.find_pages(shot) if p.x0 > rail[2]]
        images = [p for p in pages if is_image_page(shot, p)]
        return images and pages

    pages = j.wait_until(second_is_image, h.QUICK, "the dropped picture as the page in view")
    j.ok(f"the PNG dropped between thumbnails 1 and 2 became page 2 of 4: {pages}")
    source.terminate()
    source.wait()

    # On the page area a PDF opens.
    drag_files(j, [letter], (v.x + 700, v.y + 400))
    state = j.wait_until(lambda: (lambda s: s if s["path"] == os.path.abspath(letter) and s["document_loaded"]
                                  else None)(j.remote("state")), 8, "the dropped PDF to open")
    j.check(state["page_count"] == 1, f"the dropped letter opened with {state['page_count']} pages")
    j.ok(f"the PDF dropped on the page area opened: {state['path']}")


if __name__ == "__main__":
    h.main(run, "drop_files", __doc__)
