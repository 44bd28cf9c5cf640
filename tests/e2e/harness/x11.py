"""The X display as the tests see it: find the application's window, click in it, take the
focus away, close it the way a window manager's close button does, and watch for windows being
shown. Plain Xlib through ctypes where xdotool has no command for it."""

import ctypes
import ctypes.util
import subprocess
import time

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")

_Window = ctypes.c_ulong
_Atom = ctypes.c_ulong


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", _Window), ("message_type", _Atom),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _MapNotify(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", _Window), ("window", _Window),
                ("override_redirect", ctypes.c_int)]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", _ClientMessage), ("xmap", _MapNotify),
                ("pad", ctypes.c_long * 24)]


_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XDefaultRootWindow.restype = _Window
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XInternAtom.restype = _Atom
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, _Window, ctypes.c_int, ctypes.c_long,
                            ctypes.POINTER(_Event)]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XSelectInput.argtypes = [ctypes.c_void_p, _Window, ctypes.c_long]
_x11.XPending.argtypes = [ctypes.c_void_p]
_x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
_x11.XSetInputFocus.argtypes = [ctypes.c_void_p, _Window, ctypes.c_int, ctypes.c_ulong]
_x11.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Window),
                                ctypes.POINTER(ctypes.c_int)]

_CLIENT_MESSAGE = 33
_MAP_NOTIFY = 19
_SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class Display:
    def __init__(self):
        self.dpy = _x11.XOpenDisplay(None)
        if not self.dpy:
            raise RuntimeError("cannot open the X display")
        self.root = _x11.XDefaultRootWindow(self.dpy)

    def close(self):
        if self.dpy:
            _x11.XCloseDisplay(self.dpy)
            self.dpy = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def request_close(self, window):
        """WM_DELETE_WINDOW, as a window manager sends it when the user closes the window."""
        event = _Event()
        event.xclient.type = _CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = _x11.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = _x11.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        _x11.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        _x11.XSync(self.dpy, 0)

    def focus_nowhere(self):
        """Takes the keyboard focus away from every window, and the pointer out of the
        application's (with the focus on the root, the window under the pointer would get the
        keys, and GTK counts that as focus)."""
        xdotool("mousemove", 1599, 999)
        _x11.XSetInputFocus(self.dpy, 0, 0, 0)  # None, RevertToNone, CurrentTime
        _x11.XSync(self.dpy, 0)

    def focused_window(self):
        window, revert = _Window(), ctypes.c_int()
        _x11.XGetInputFocus(self.dpy, ctypes.byref(window), ctypes.byref(revert))
        return window.value

    def watch_maps(self):
        _x11.XSelectInput(self.dpy, self.root, _SUBSTRUCTURE_NOTIFY_MASK)
        _x11.XSync(self.dpy, 0)

    def mapped_windows(self):
        """Top-level windows mapped since watch_maps()."""
        _x11.XSync(self.dpy, 0)
        mapped = []
        event = _Event()
        while _x11.XPending(self.dpy):
            _x11.XNextEvent(self.dpy, ctypes.byref(event))
            if event.type == _MAP_NOTIFY:
                mapped.append(event.xmap.window)
        return mapped


def xdotool(*args, timeout=10):
    done = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True,
                          timeout=timeout)
    return done.returncode, done.stdout.strip()


def find_window(title, timeout=20):
    """The visible window whose title is exactly `title`, or None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        rc, out = xdotool("search", "--onlyvisible", "--name", "^%s$" % title)
        if rc == 0 and out:
            return int(out.split()[0])
        time.sleep(0.2)
    return None


def window_geometry(window):
    rc, out = xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return {k: int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT")} if rc == 0 else None


def pixel(window, x, y):
    """The colour (r, g, b) of one pixel of a window, as the X server holds it; None if it
    cannot be read."""
    done = subprocess.run(["import", "-silent", "-window", str(window), "-crop",
                           "1x1+%d+%d" % (x, y), "-depth", "8", "rgb:-"],
                          capture_output=True, timeout=60)
    return tuple(done.stdout[:3]) if done.returncode == 0 and len(done.stdout) >= 3 else None


def click(x, y, modifiers=()):
    xdotool("mousemove", x, y)
    time.sleep(0.1)
    for m in modifiers:
        xdotool("keydown", m)
    xdotool("click", 1)
    for m in reversed(modifiers):
        xdotool("keyup", m)
