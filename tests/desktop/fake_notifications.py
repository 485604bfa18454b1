#!/usr/bin/python3
"""A stand-in for the desktop's notification service on a private session bus.

It records every Notify and CloseNotification call and answers the control
interface the tests use: Records() gives the record as JSON lines, Invoke()
emits ActionInvoked as a click would, FailNext() refuses the next Notify calls.
"""
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
CONTROL = "org.velkani.test.FakeNotifications"


def plain(value):
    """D-Bus values as JSON values."""
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, (dbus.Array, list)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    return str(value)


class Daemon(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.next_id = 0
        self.failures = 0
        self.records = []
        self.open = set()

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        if self.failures > 0:
            self.failures -= 1
            raise dbus.exceptions.DBusException("refused", name="org.velkani.test.Refused")
        if replaces_id and replaces_id in self.open:
            notification_id = int(replaces_id)
        else:
            self.next_id += 1
            notification_id = self.next_id
        self.open.add(notification_id)
        self.records.append({
            "op": "notify", "id": notification_id, "replaces": int(replaces_id), "app": str(app_name),
            "icon": str(app_icon), "summary": str(summary), "body": str(body), "actions": plain(actions),
            "hints": plain(hints), "expire": int(expire_timeout)})
        return notification_id

    @dbus.service.method(NAME, in_signature="u")
    def CloseNotification(self, notification_id):
        self.records.append({"op": "close", "id": int(notification_id)})
        if notification_id in self.open:
            self.open.discard(notification_id)
            self.NotificationClosed(notification_id, 3)

    @dbus.service.method(NAME, out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(NAME, out_signature="ssss")
    def GetServerInformation(self):
        return ("fake", "velkani", "1", "1.2")

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, notification_id, action_key):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass

    @dbus.service.method(CONTROL, out_signature="s")
    def Records(self):
        return "".join(json.dumps(r) + "\n" for r in self.records)

    @dbus.service.method(CONTROL, in_signature="us")
    def Invoke(self, notification_id, action_key):
        self.ActionInvoked(notification_id, action_key)
        if notification_id in self.open:
            self.open.discard(notification_id)
            self.NotificationClosed(notification_id, 2)

    @dbus.service.method(CONTROL, in_signature="u")
    def FailNext(self, count):
        self.failures = int(count)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    daemon = Daemon(bus)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, daemon


if __name__ == "__main__":
    sys.exit(main())
