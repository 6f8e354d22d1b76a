// Every path that shows the main window gives it the keyboard focus on a desktop with a window
// manager, also after another program took the focus: the window manager grants it only to a
// request that carries the time of the user's action. Under metacity (which prevents focus
// stealing), xfwm4 and openbox (which both hold alt+space themselves, so the program runs on
// without its shortcut and says so in one line).
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import { startDesktop, waitFor } from './lib/desktop.js';
import { CARD, clickKey, defaultPlace } from './lib/page.js';

const SHORTCUT_LINE = 'failed to register shortcut alt+space: ';

const FAKETIME = '/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1';
const REMINDER = '21:00';
// The program's clock (its alone, not its web process's) starts 15 s before the reminder's minute
// at the real pace: the scheduler's first check, 30 s after the start, falls in that minute.
const CLOCK = '@2027-03-10 20:59:45';

for (const windowManager of ['metacity', 'xfwm4', 'openbox']) {
  test(`under ${windowManager}, every show gives the window the focus back from another program`, { skip: !existsSync(FAKETIME) && 'libfaketime is not installed' }, async (t) => {
    const desktop = await startDesktop({ windowManager, trayWatcher: true, notifications: true });
    t.after(() => desktop.stop());
    const config = path.join(desktop.home, '.config', 'com.tamsel.app');
    await mkdir(config, { recursive: true });
    const time = REMINDER;
    await writeFile(path.join(config, 'reminder-settings.json'), JSON.stringify({ enabled: true, time }));

    const program = desktop.launch({
      env: {
        TZ: 'UTC',
        LD_PRELOAD: FAKETIME,
        FAKETIME: CLOCK,
        FAKETIME_ONLY_CMDS: 'quelto-zizo-rerired',
        FAKETIME_DONT_FAKE_MONOTONIC: '1',
      },
    });
    const windowId = Number(await desktop.waitForWindow({ pid: program.pid }));
    const origin = defaultPlace(desktop);
    await desktop.waitForPixel(origin[0] + 60, origin[1] + 20, CARD, { timeout: 90000 });
    const item = await desktop.waitForTrayItem('main');
    const other = await desktop.startOtherClient();

    // The user works in the window once: the window manager now knows a time of its own for it.
    await clickKey(desktop, origin, 2);
    await waitFor(async () => (await desktop.activeWindow()) === windowId, { timeout: 10000, what: 'the click to focus the window' });

    const shortcutTaken = program.stderr.includes(SHORTCUT_LINE);
    assert.equal(shortcutTaken, windowManager !== 'metacity', program.stderr);
    const paths = [
      ...(shortcutTaken ? [] : [['alt+space', () => desktop.key('alt+space')]]),
      ['the tray\'s Show/Hide', () => desktop.clickTrayMenuItem(item, 'Show/Hide')],
      ['a second start', async () => {
        const second = desktop.launch();
        await waitFor(() => !second.alive(), { timeout: 20000, what: 'the second start to end' });
      }],
      ['the reminder\'s click', async () => {
        await waitFor(async () => Number((await desktop.exec('dunstctl', ['count', 'displayed'])).trim()) === 1, {
          timeout: 90000,
          interval: 500,
          what: () => `the reminder at ${time} UTC (program said: ${program.stderr})`,
        });
        await desktop.exec('dunstctl', ['action', '0']);
      }],
    ];
    for (const [name, show] of paths) {
      // Hidden, then another program takes the focus with a click of the user's.
      await desktop.clickTrayMenuItem(item, 'Show/Hide');
      await waitFor(async () => (await desktop.mapState(windowId)) === 'IsUnMapped', { timeout: 10000, what: `hidden before ${name}` });
      await desktop.click(other.x + 100, other.y + 100);
      await waitFor(async () => (await desktop.activeWindow()) === other.windowId, { timeout: 10000, what: `the other program focused before ${name}` });

      await show();
      await waitFor(async () => (await desktop.activeWindow()) === windowId && (await desktop.focusedWindow()) === windowId, {
        timeout: 10000,
        what: `the focus after ${name}`,
      }).catch(async (error) => {
        throw new Error(`${error.message}: active ${await desktop.activeWindow()}, focus ${await desktop.focusedWindow()}, window ${windowId}, other ${other.windowId}`);
      });
    }

    // Where the shortcut is taken, the program's own line alone says so, once.
    const lines = program.stderr.split('\n');
    assert.equal(lines.filter((l) => l.includes(SHORTCUT_LINE)).length, shortcutTaken ? 1 : 0, program.stderr);
    assert.doesNotMatch(program.stderr, /Binding '.*' failed/);
    assert.ok(program.alive(), program.stderr);
  });
}
