// The real program under a window manager (metacity), as on a user's desktop: the window takes
// the heights the page sets, every window carries the program's icon, a hidden window comes back
// where it was on every path that shows it, a start saves no place, a right press opens no
// browser menu, and the Dock preference decides whether the window has a taskbar entry.
import assert from 'node:assert/strict';
import { readFile, writeFile, mkdir } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import { startDesktop, waitFor } from './lib/desktop.js';
import { CARD, WINDOW_WIDTH, clickKey, defaultPlace, journalRows, keyCentre } from './lib/page.js';

const HISTORY_TOGGLE = [WINDOW_WIDTH - 10 - 14, 24];
const SETTINGS_BUTTON = [WINDOW_WIDTH - 44 - 14, 24];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const configDir = (desktop) => path.join(desktop.home, '.config', 'com.tamsel.app');
const stateFile = (desktop) => path.join(configDir(desktop), 'window-state.json');
const savedPlace = (desktop) => readFile(stateFile(desktop), 'utf8').catch(() => undefined);

/** Starts the program under metacity and waits until its page has painted at `origin`. */
async function startProgram(t, { trayWatcher = false, before } = {}) {
  const desktop = await startDesktop({ windowManager: true, trayWatcher });
  t.after(() => desktop.stop());
  if (before) await before(desktop);
  const program = desktop.launch();
  const windowId = Number(await desktop.waitForWindow({ pid: program.pid }));
  const origin = defaultPlace(desktop);
  return { desktop, program, windowId, origin };
}

// The web process starts slowly on a loaded machine.
const painted = (desktop, [x, y]) => desktop.waitForPixel(x + 60, y + 20, CARD, { timeout: 90000 });

const place = async (desktop, windowId) => {
  const g = await desktop.windowGeometry(windowId);
  return [g.x, g.y];
};

const heightIs = (desktop, windowId, height) =>
  waitFor(async () => (await desktop.windowGeometry(windowId)).height === height, {
    timeout: 10000,
    what: `the window to be ${height} high`,
  });

test('the window takes the heights of the history panel, and the user cannot resize it', async (t) => {
  const { desktop, windowId, origin } = await startProgram(t);
  await painted(desktop, origin);
  await heightIs(desktop, windowId, 330);
  const toggle = [origin[0] + HISTORY_TOGGLE[0], origin[1] + HISTORY_TOGGLE[1]];
  await desktop.click(...toggle);
  await heightIs(desktop, windowId, 140);
  await desktop.click(...toggle);
  await heightIs(desktop, windowId, 330);
  const actions = await desktop.windowProperties(windowId, '_NET_WM_ALLOWED_ACTIONS');
  assert.match(actions, /_NET_WM_ACTION_MOVE/);
  assert.doesNotMatch(actions, /_NET_WM_ACTION_RESIZE/);
});

test('the main and the settings window carry the program\'s 32 x 32 icon', async (t) => {
  const { desktop, windowId, origin } = await startProgram(t);
  await painted(desktop, origin);
  await desktop.click(origin[0] + SETTINGS_BUTTON[0], origin[1] + SETTINGS_BUTTON[1]);
  const settingsId = await desktop.waitForWindow({ name: '^Quelto Zizo Rerired Settings$' });
  for (const id of [windowId, settingsId])
    assert.match(await desktop.windowProperties(id, '_NET_WM_ICON'), /Icon \(32 x 32\)/, `window ${id}`);
});

test('a hidden window comes back where the user left it, by the shortcut, the tray and a second start', async (t) => {
  const { desktop, program, windowId, origin } = await startProgram(t, { trayWatcher: true });
  await painted(desktop, origin);
  const item = await desktop.waitForTrayItem('main');
  const mapped = (state, name) =>
    waitFor(async () => (await desktop.mapState(windowId)) === state, { timeout: 10000, what: `map state ${state} (${name})` });

  await desktop.exec('xdotool', ['windowmove', '--sync', String(windowId), '300', '200']);
  await waitFor(async () => (await savedPlace(desktop)) === '{"x":300,"y":200}', { timeout: 10000, what: 'the move saved' });
  const paths = [
    ['alt+space', async () => desktop.key('alt+space')],
    ['the tray', async () => desktop.clickTrayMenuItem(item, 'Show/Hide')],
    ['a second start', async () => {
      const second = desktop.launch();
      await waitFor(() => !second.alive(), { timeout: 20000, what: 'the second start to end' });
    }],
  ];
  for (const [name, show] of paths) {
    // Hidden from the tray: a key press held up on a loaded machine can repeat.
    await desktop.clickTrayMenuItem(item, 'Show/Hide');
    await mapped('IsUnMapped', `hidden before ${name}`);
    await show();
    await mapped('IsViewable', `shown by ${name}`);
    // The window manager's placement would come within a moment of the map.
    await sleep(700);
    assert.deepEqual(await place(desktop, windowId), [300, 200], name);
  }
  await sleep(700);
  assert.equal(await savedPlace(desktop), '{"x":300,"y":200}');
  assert.ok(program.alive(), program.stderr);
});

test('a start saves no place: neither the default one nor over a place no display holds', async (t) => {
  const kept = '{"x":5000,"y":300}';
  const { desktop, windowId, origin } = await startProgram(t, {
    before: async (d) => {
      await mkdir(configDir(d), { recursive: true });
      await writeFile(stateFile(d), kept);
    },
  });
  await painted(desktop, origin);
  assert.deepEqual(await place(desktop, windowId), origin);
  await sleep(1500);  // more than the quiet time before a save
  assert.equal(await savedPlace(desktop), kept);
});

test('a right press on a key opens no menu and leaves the next press to the page', async (t) => {
  const { desktop, program, origin } = await startProgram(t);
  await painted(desktop, origin);
  const [kx, ky] = keyCentre(1);
  const pointer = [origin[0] + kx, origin[1] + ky];
  // Where a menu would open: below and right of the pointer, over the next keys.
  const spots = [35, 55, 75].flatMap((dx) => [6, 14, 22].map((dy) => [pointer[0] + dx, pointer[1] + dy]));
  const before = await desktop.screenshot();
  const colours = await Promise.all(spots.map(([x, y]) => desktop.pixel(before, x, y)));

  await desktop.click(...pointer, 3);
  await waitFor(async () => (await journalRows(desktop))[0]?.[0] === 2, {
    timeout: 20000,
    what: () => `the right press stored (program said: ${program.stderr})`,
  });
  await sleep(500);
  const after = await desktop.screenshot();
  for (const [i, [x, y]] of spots.entries())
    assert.deepEqual(await desktop.pixel(after, x, y), colours[i], `pixel ${x},${y}`);

  await clickKey(desktop, origin, 3);
  await waitFor(async () => (await journalRows(desktop)).at(-1)?.[0] === 4, {
    timeout: 10000,
    what: 'the next press stored',
  });
});

test('with 200 days of history, dragging the list\'s scroll bar scrolls it and leaves the window', async (t) => {
  const { desktop, windowId, origin } = await startProgram(t, {
    before: async (desktop) => {
      // The program's first start makes the journal; the days go in while it is down.
      const first = desktop.launch();
      const journal = path.join(configDir(desktop), 'moods.db');
      await waitFor(() => readFile(journal).then(() => true, () => false), { what: 'the journal' });
      await sleep(1500);
      await first.stop();
      await desktop.exec('sqlite3', [journal, `
        WITH RECURSIVE d(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM d WHERE n < 199)
        INSERT INTO mood_entries (mood, local_date) SELECT 1 + n % 5, date('now', 'localtime', '-' || n || ' days') FROM d;`]);
    },
  });
  await painted(desktop, origin);
  await heightIs(desktop, windowId, 330);
  // The thin bar at the list's right edge, its thumb at the top while the list shows today.
  const bar = origin[0] + 334;
  const thumbAt = async (y) => {
    const shot = await desktop.screenshot('bar');
    const [r, g, b] = await desktop.pixel(shot, bar, origin[1] + y);
    return r < 215 && Math.abs(r - b) < 30 && g < 215; // the faint text colour, darker than the list
  };
  await waitFor(() => thumbAt(168), { timeout: 30000, what: 'the scroll bar thumb at the top' });

  await desktop.exec('xdotool', ['mousemove', '--sync', String(bar), String(origin[1] + 168), 'mousedown', '1']);
  for (let dy = 10; dy <= 60; dy += 10) {
    await desktop.exec('xdotool', ['mousemove', '--sync', String(bar), String(origin[1] + 168 + dy)]);
    await sleep(50);
  }
  await desktop.exec('xdotool', ['mouseup', '1']);
  await desktop.exec('xdotool', ['mousemove', '--sync', '5', '5']);
  // The thumb followed the pointer (the list scrolled by the drag), and the window stayed.
  await waitFor(async () => (await thumbAt(228)) && !(await thumbAt(168)), {
    timeout: 10000,
    what: 'the thumb 60 px further down',
  });
  assert.deepEqual(await place(desktop, windowId), origin);
});

test('the Dock preference on gives the window a taskbar entry; off, the window skips the taskbar', async (t) => {
  const cases = [
    { name: 'on, as without a stored choice', stored: undefined, skips: false },
    { name: 'off in dock-settings.json', stored: '{"enabled":false}', skips: true },
  ];
  for (const { name, stored, skips } of cases) {
    await t.test(name, async (t) => {
      const before = stored && (async (d) => {
        await mkdir(configDir(d), { recursive: true });
        await writeFile(path.join(configDir(d), 'dock-settings.json'), stored);
      });
      const { desktop, windowId, origin } = await startProgram(t, { before });
      await painted(desktop, origin);
      // What a taskbar reads: the window manager's state of the window, set when it took it in.
      const state = await desktop.windowProperties(windowId, '_NET_WM_STATE');
      assert.match(state, /^_NET_WM_STATE\(ATOM\)/, state);
      if (skips) assert.match(state, /_NET_WM_STATE_SKIP_TASKBAR/);
      else assert.doesNotMatch(state, /_NET_WM_STATE_SKIP_TASKBAR/);
    });
  }
});
