// alt+space under the window managers of Xfce and openbox, which both bind it themselves: the
// program's one line names the window manager and where its key is set, freeing it there as the
// line says gives the program the key at its next start, and the hide button's tooltip and the
// tray's Show/Hide offer the key only while it is the program's. metacity leaves the key free.
import assert from 'node:assert/strict';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import { waitFor } from './lib/desktop.js';
import { hideButtonTooltip, launchPageScripts, startPageScripts } from './lib/page.js';
import { shortcutLines } from './lib/wayland-session.js';

const XFWM4_LINE = 'failed to register shortcut alt+space: Xfwm4, the window manager, binds it to popup_menu_key ' +
  '(xfconf xfce4-keyboard-shortcuts); free it in Xfce\'s Settings (Window Manager, Keyboard) or with ' +
  'xfconf-query -c xfce4-keyboard-shortcuts -p "/xfwm4/custom/<Alt>space" -r, and restart';
const OPENBOX_LINE = 'failed to register shortcut alt+space: Openbox, the window manager, binds it in ' +
  '/etc/xdg/openbox/rc.xml (<keybind key="A-space">); copy that file to ~/.config/openbox/rc.xml, remove ' +
  'that keybind there, run openbox --reconfigure, and restart';

// What the program offers of the key: its line, the tooltip and the keys beside Show/Hide.
async function offered(desktop, started) {
  const item = await desktop.waitForTrayItem('main');
  return {
    lines: shortcutLines(started.probe),
    tooltip: await hideButtonTooltip(started.run),
    tray: (await desktop.trayMenuItems(item)).find((i) => i.label === 'Show/Hide').shortcut,
  };
}

const FREE = { lines: [], tooltip: 'Hide to tray (Alt+Space)', tray: 'Alt+space' };
const taken = (line) => ({ lines: [line], tooltip: 'Hide to tray', tray: undefined });

const cases = [
  ['metacity', FREE],
  ['xfwm4', taken(XFWM4_LINE), (desktop) => desktop.exec('xfconf-query',
    ['-c', 'xfce4-keyboard-shortcuts', '-p', '/xfwm4/custom/<Alt>space', '-r'])],
  ['openbox', taken(OPENBOX_LINE), async (desktop) => {
    const own = path.join(desktop.home, '.config', 'openbox', 'rc.xml');
    await mkdir(path.dirname(own), { recursive: true });
    const rc = await readFile('/etc/xdg/openbox/rc.xml', 'utf8');
    const freed = rc.replace(/<keybind key="A-space">[\s\S]*?<\/keybind>/, '');
    assert.notEqual(freed, rc);
    await writeFile(own, freed);
    await desktop.exec('openbox', ['--reconfigure']);
  }],
];

for (const [windowManager, first, free] of cases) {
  test(`under ${windowManager} the program offers alt+space only while it holds it`, { timeout: 240000 }, async (t) => {
    const started = await startPageScripts(t, { windowManager, trayWatcher: true });
    const { desktop } = started;
    assert.deepEqual(await offered(desktop, started), first, started.probe.stderr);
    if (!free) return;

    // Freed as the line says: the next start has the key, and it shows and hides the window.
    await started.probe.stop();
    await free(desktop);
    const again = await launchPageScripts(desktop);
    assert.deepEqual(await offered(desktop, again), FREE, again.probe.stderr);
    const mapped = (state) => waitFor(async () => (await desktop.mapState(again.windowId)) === state,
      { timeout: 10000, what: `map state ${state}` });
    await desktop.key('alt+space');
    await mapped('IsUnMapped');
    await desktop.key('alt+space');
    await mapped('IsViewable');
  });
}
