"""A small GTK window that offers files to drag, as a file manager does
(text/uri-list): the journeys start it beside the viewer because xdotool can
move and press the pointer but cannot start a drag of its own.

    /usr/bin/python3 drag_source.py X Y FILE…

The window is titled "drag source", placed at X,Y, and prints "ready" once
shown and "dragged" after each drag it served."""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

TITLE = "drag source"


def main():
    x, y, files = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    uris = [GLib.filename_to_uri(path, None) for path in files]
    window = Gtk.Window(title=TITLE)
    window.set_default_size(220, 120)
    window.move(x, y)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="\n".join(GLib.path_get_basename(f) for f in files)))
    window.add(box)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    box.drag_source_add_uri_targets()

    def data_get(_widget, _context, selection, _info, _time):
        selection.set_uris(uris)
        print("dragged", flush=True)

    box.connect("drag-data-get", data_get)
    window.connect("destroy", Gtk.main_quit)
    window.connect("map-event", lambda *_: print("ready", flush=True))
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
