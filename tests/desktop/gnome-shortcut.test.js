// alt+space on GNOME Shell 43 under Wayland (Debian 12's GNOME): GNOME binds the key to its
// window menu and serves it before any X client, and it offers programs no global shortcut. The
// program says both in its one line, reading GNOME's own settings.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { waitFor } from './lib/desktop.js';
import { sessionUnavailable, shortcutLines, startWaylandSession } from './lib/wayland-session.js';

test('on GNOME under Wayland the one line names GNOME\'s setting, and once it is freed what the key can do there', { skip: sessionUnavailable('gnome'), timeout: 240000 }, async (t) => {
  const gnome = await startWaylandSession('gnome');
  t.after(() => gnome.stop());

  // GNOME's defaults.
  let program = gnome.launch();
  let window = await gnome.programWindow(program);
  await waitFor(() => shortcutLines(program).length, { what: () => `the shortcut line: ${program.stderr.slice(-1500)}` });
  assert.deepEqual(shortcutLines(program), [
    'failed to register shortcut alt+space: GNOME binds it to activate-window-menu (org.gnome.desktop.wm.keybindings); ' +
      'free it in GNOME\'s Settings (Keyboard, Keyboard Shortcuts) or with gsettings set org.gnome.desktop.wm.keybindings ' +
      'activate-window-menu "[]", and restart; under Wayland it then works only while an X11 window has the focus',
  ]);
  assert.ok(program.alive(), 'it runs on without the shortcut');
  assert.equal(await gnome.mapState(window), 'IsViewable');
  await program.stop();

  // Freed as the line says: the grab is taken, and the line says where it reaches.
  await gnome.exec('gsettings', ['set', 'org.gnome.desktop.wm.keybindings', 'activate-window-menu', '[]']);
  program = gnome.launch();
  window = await gnome.programWindow(program);
  await waitFor(() => shortcutLines(program).length, { what: () => `the shortcut line: ${program.stderr.slice(-1500)}` });
  assert.deepEqual(shortcutLines(program), [
    'failed to register shortcut alt+space: this Wayland desktop offers programs no shortcut of their own, so alt+space ' +
      'works only while an X11 window has the focus; in GNOME\'s Settings (Keyboard, Custom Shortcuts) a key that ' +
      'starts the program shows its window instead',
  ]);
  assert.ok(program.alive());
  // A second start, what such a key runs, shows the window that alt+space hid.
  await gnome.exec('xdotool', ['key', 'alt+space']);
  await waitFor(async () => (await gnome.mapState(window)) === 'IsUnMapped', { what: 'the window hidden by alt+space on XWayland' });
  const second = gnome.launch();
  await second.exited;
  assert.equal(second.exitCode, 0, second.stderr);
  await waitFor(async () => (await gnome.mapState(window)) === 'IsViewable', { what: 'the window shown by a second start' });
});
