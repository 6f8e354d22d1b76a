#!/usr/bin/python3
# A StatusNotifierWatcher that takes every item and, as asked, keeps it ("keep"), forgets it
# 300 ms later without a word ("forget") or drops it with StatusNotifierItemUnregistered
# ("unregister"). Each registration is one line "registered <entry>" on standard output. Items
# are listed as the sender's unique name with the object's path, as KDE's watcher lists them,
# or with "given" as the second argument, as the item gave its name.
import sys

from gi.repository import Gio, GLib

MODE = sys.argv[1] if len(sys.argv) > 1 else 'keep'
GIVEN = len(sys.argv) > 2 and sys.argv[2] == 'given'
NAME = 'org.kde.StatusNotifierWatcher'
PATH = '/StatusNotifierWatcher'
XML = '''<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>'''

items = []


def emit(bus, signal, args):
    bus.emit_signal(None, PATH, NAME, signal, args)


def drop(bus, entry):
    if entry in items:
        items.remove(entry)
        if MODE == 'unregister':
            emit(bus, 'StatusNotifierItemUnregistered', GLib.Variant('(s)', (entry,)))
    return GLib.SOURCE_REMOVE


def on_call(bus, sender, path, interface, method, args, invocation):
    if method == 'RegisterStatusNotifierItem':
        (service,) = args.unpack()
        entry = service if GIVEN else sender + ('/StatusNotifierItem' if not service.startswith('/') else service)
        if entry not in items:
            items.append(entry)
        print('registered', entry, flush=True)
        invocation.return_value(None)
        emit(bus, 'StatusNotifierItemRegistered', GLib.Variant('(s)', (entry,)))
        if MODE in ('forget', 'unregister'):
            GLib.timeout_add(300, drop, bus, entry)
    else:
        invocation.return_value(None)


def on_get(bus, sender, path, interface, name):
    if name == 'RegisteredStatusNotifierItems':
        return GLib.Variant('as', items)
    if name == 'IsStatusNotifierHostRegistered':
        return GLib.Variant('b', True)
    return GLib.Variant('i', 0)


def on_bus(bus, _name):
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object(PATH, info.interfaces[0], on_call, on_get, None)


def on_name(bus, _name):
    print('ready', flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus, on_name, None)
GLib.MainLoop().run()
