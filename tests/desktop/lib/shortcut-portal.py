#!/usr/bin/python3
# A desktop portal that offers only GlobalShortcuts, as a Wayland desktop's portal does (none on
# this machine has the interface): it binds what it is asked for, or refuses when started with
# "refuse", and fires a bound shortcut when a test calls Press on its control interface.
import json
import sys

from gi.repository import Gio, GLib

REFUSE = len(sys.argv) > 1 and sys.argv[1] == 'refuse'
PATH = '/org/freedesktop/portal/desktop'
XML = '''<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="BindShortcuts"><arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <signal name="Deactivated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.zizo.test.ShortcutPortal">
    <method name="Press"/>
    <method name="Bound"><arg type="s" direction="out"/></method>
  </interface>
</node>'''

bound = []  # [session, id, preferred trigger]


def request_path(sender, token):
    return f"{PATH}/request/{sender[1:].replace('.', '_')}/{token}"


def respond(bus, sender, path, code, results):
    def send():
        bus.emit_signal(sender, path, 'org.freedesktop.portal.Request', 'Response',
                        GLib.Variant('(ua{sv})', (code, results)))
        return False
    GLib.idle_add(send)


def on_call(bus, sender, path, interface, method, args, invocation):
    if method == 'CreateSession':
        options = args.unpack()[0]
        session = f"{PATH}/session/{sender[1:].replace('.', '_')}/{options['session_handle_token']}"
        request = request_path(sender, options['handle_token'])
        invocation.return_value(GLib.Variant('(o)', (request,)))
        respond(bus, sender, request, 0, {'session_handle': GLib.Variant('s', session)})
    elif method == 'BindShortcuts':
        session, shortcuts, _parent, options = args.unpack()
        request = request_path(sender, options['handle_token'])
        invocation.return_value(GLib.Variant('(o)', (request,)))
        if REFUSE:
            respond(bus, sender, request, 1, {})
            return
        given = []
        for sid, props in shortcuts:
            bound.append([session, sid, props.get('preferred_trigger', '')])
            given.append((sid, {'description': GLib.Variant('s', props.get('description', '')),
                                'trigger_description': GLib.Variant('s', 'Alt+Space')}))
        respond(bus, sender, request, 0, {'shortcuts': GLib.Variant('a(sa{sv})', given)})
    elif method == 'Press':
        for session, sid, _ in bound:
            for signal in ('Activated', 'Deactivated'):
                bus.emit_signal(None, PATH, 'org.freedesktop.portal.GlobalShortcuts', signal,
                                GLib.Variant('(osta{sv})', (session, sid, 0, {})))
        invocation.return_value(None)
    elif method == 'Bound':
        invocation.return_value(GLib.Variant('(s)', (json.dumps(bound),)))


def on_get(bus, sender, path, interface, name):
    return GLib.Variant('u', 1)


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
node = Gio.DBusNodeInfo.new_for_xml(XML)
for info in node.interfaces:
    bus.register_object(PATH, info, on_call, on_get, None)
Gio.bus_own_name_on_connection(bus, 'org.freedesktop.portal.Desktop', Gio.BusNameOwnerFlags.NONE, None, None)
GLib.MainLoop().run()
