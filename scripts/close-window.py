#!/usr/bin/python3
# Closes a program's top-level X window the way a window manager does, with
# the ICCCM request WM_DELETE_WINDOW (the program gets a close event and ends
# as if the user closed it):
#   close-window.py CLASS [SECONDS]
# Waits up to SECONDS (default 20) for a mapped top-level window whose
# WM_CLASS class is CLASS on $DISPLAY, prints its WM_CLASS and geometry, and
# sends the request. Exit status 0, or 1 when no such window appeared or it
# does not take the request. Needs python3-xlib.
import sys
import time

from Xlib import X, display, protocol


def top_level_windows(d):
    # Without a window manager the windows are the root's children; with one,
    # they may sit one level down in its frames.
    for child in d.screen().root.query_tree().children:
        yield child
        for grandchild in child.query_tree().children:
            yield grandchild


def find(d, wanted):
    for w in top_level_windows(d):
        try:
            wm_class = w.get_wm_class()
            if wm_class and wm_class[1] == wanted and w.get_attributes().map_state == X.IsViewable:
                return w, wm_class
        except Exception:  # a window that went away meanwhile
            continue
    return None, None


def main():
    if len(sys.argv) not in (2, 3):
        print("usage: close-window.py CLASS [SECONDS]", file=sys.stderr)
        return 2
    wanted = sys.argv[1]
    deadline = time.monotonic() + (float(sys.argv[2]) if len(sys.argv) == 3 else 20.0)
    d = display.Display()
    window = None
    while window is None and time.monotonic() < deadline:
        window, wm_class = find(d, wanted)
        if window is None:
            time.sleep(0.1)
    if window is None:
        print(f"close-window: no window of class {wanted} appeared", file=sys.stderr)
        return 1
    geometry = window.get_geometry()
    print(f"WM_CLASS: {wm_class[0]} {wm_class[1]}")
    print(f"geometry: {geometry.width}x{geometry.height}")
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    if delete not in (window.get_wm_protocols() or []):
        print("close-window: the window does not take WM_DELETE_WINDOW", file=sys.stderr)
        return 1
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    d.flush()
    d.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
