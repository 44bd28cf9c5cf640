#!/usr/bin/python3
"""A stand-in of the desktop's session manager on the private session bus: it owns
org.gnome.SessionManager and answers Inhibit / Uninhibit / IsInhibited the way GNOME's does, and
drops the holds of a caller that leaves the bus. Every event goes to a JSON-lines log:

    {"event": "ready"}
    {"event": "inhibit", "cookie": 1, "app_id": ..., "toplevel": ..., "reason": ..., "flags": 4,
     "sender": ":1.5"}
    {"event": "uninhibit", "cookie": 1, "sender": ":1.5"}
    {"event": "holder_gone", "cookie": 1, "sender": ":1.5"}

    session_manager.py LOG
"""

import json
import sys

from gi.repository import Gio, GLib

NAME = "org.gnome.SessionManager"
PATH = "/org/gnome/SessionManager"
INTERFACE = """
<node>
  <interface name="org.gnome.SessionManager">
    <method name="Inhibit">
      <arg type="s" name="app_id" direction="in"/>
      <arg type="u" name="toplevel_xid" direction="in"/>
      <arg type="s" name="reason" direction="in"/>
      <arg type="u" name="flags" direction="in"/>
      <arg type="u" name="inhibit_cookie" direction="out"/>
    </method>
    <method name="Uninhibit">
      <arg type="u" name="inhibit_cookie" direction="in"/>
    </method>
    <method name="IsInhibited">
      <arg type="u" name="flags" direction="in"/>
      <arg type="b" name="is_inhibited" direction="out"/>
    </method>
  </interface>
</node>
"""


class SessionManager:
    def __init__(self, log_path):
        self.log = open(log_path, "a", encoding="utf-8")
        self.holds = {}  # cookie -> (sender, flags)
        self.next_cookie = 1

    def note(self, entry):
        self.log.write(json.dumps(entry, ensure_ascii=False) + "\n")
        self.log.flush()

    def call(self, connection, sender, path, interface, method, params, invocation):
        if method == "Inhibit":
            app_id, toplevel, reason, flags = params.unpack()
            cookie = self.next_cookie
            self.next_cookie += 1
            self.holds[cookie] = (sender, flags)
            self.note({"event": "inhibit", "cookie": cookie, "app_id": app_id,
                       "toplevel": toplevel, "reason": reason, "flags": flags, "sender": sender})
            invocation.return_value(GLib.Variant("(u)", (cookie,)))
        elif method == "Uninhibit":
            (cookie,) = params.unpack()
            known = self.holds.pop(cookie, None) is not None
            self.note({"event": "uninhibit", "cookie": cookie, "sender": sender, "known": known})
            invocation.return_value(None)
        elif method == "IsInhibited":
            (flags,) = params.unpack()
            held = any(f & flags for _, f in self.holds.values())
            invocation.return_value(GLib.Variant("(b)", (held,)))

    def owner_changed(self, connection, sender, path, interface, signal, params):
        name, _old, new = params.unpack()
        if new or not name.startswith(":"):
            return
        for cookie, (holder, _flags) in list(self.holds.items()):
            if holder == name:
                del self.holds[cookie]
                self.note({"event": "holder_gone", "cookie": cookie, "sender": name})


def main():
    manager = SessionManager(sys.argv[1])
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    bus.register_object(PATH, info, manager.call, None, None)
    bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                         "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE,
                         manager.owner_changed)

    def acquired(*_):
        manager.note({"event": "ready"})

    def lost(*_):
        manager.note({"event": "name_lost"})
        loop.quit()

    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired, lost)
    loop.run()


if __name__ == "__main__":
    main()
