// alt+space on a Wayland desktop whose portal offers GlobalShortcuts (newer GNOME and KDE,
// wlroots desktops): the program asks the portal for the key instead of grabbing it on XWayland,
// and says in its one line when the desktop refuses. No portal here has the interface, so a small
// one of the test's own stands for the desktop's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startDesktop, waitFor } from './lib/desktop.js';
import { shortcutLines } from './lib/wayland-session.js';

const PORTAL = path.join(path.dirname(fileURLToPath(import.meta.url)), 'lib', 'shortcut-portal.py');
const WAYLAND = { XDG_SESSION_TYPE: 'wayland', WAYLAND_DISPLAY: 'wayland-test', XDG_CURRENT_DESKTOP: 'sway' };

async function portalDesktop(t, mode) {
  const desktop = await startDesktop({});
  t.after(() => desktop.stop());
  desktop.spawn('portal', '/usr/bin/python3', [PORTAL, ...(mode ? [mode] : [])]);
  await desktop.waitForBusName('org.freedesktop.portal.Desktop');
  const program = desktop.launch({ env: WAYLAND });
  const window = Number(await desktop.waitForWindow({ pid: program.pid }));
  return { desktop, program, window };
}

test('under Wayland with the portal\'s GlobalShortcuts, alt+space is bound there and its activations toggle the window', async (t) => {
  const { desktop, program, window } = await portalDesktop(t);
  const portal = (method) => desktop.dbusCall('org.freedesktop.portal.Desktop', '/org/freedesktop/portal/desktop', `org.zizo.test.ShortcutPortal.${method}`);
  const bound = await waitFor(async () => {
    const list = JSON.parse((await portal('Bound')).match(/\('(.*)',\)/)[1]);
    return list.length && list;
  }, { what: 'the shortcut bound with the portal' });
  assert.deepEqual(bound.map(([, id, trigger]) => [id, trigger]), [['toggle', 'ALT+space']]);
  const state = (want, what) => waitFor(async () => (await desktop.mapState(window)) === want, { what });
  await state('IsViewable', 'the window at start');
  await portal('Press');
  await state('IsUnMapped', 'the window hidden by the portal\'s shortcut');
  await portal('Press');
  await state('IsViewable', 'the window shown by the portal\'s shortcut');
  assert.deepEqual(shortcutLines(program), [], program.stderr);
});

test('a portal that refuses the key: the one line says so and the program runs on', async (t) => {
  const { program } = await portalDesktop(t, 'refuse');
  await waitFor(() => shortcutLines(program).length, { what: () => `the shortcut line: ${program.stderr.slice(-1500)}` });
  assert.deepEqual(shortcutLines(program), ['failed to register shortcut alt+space: the desktop\'s shortcut portal declined it']);
  assert.ok(program.alive());
});
