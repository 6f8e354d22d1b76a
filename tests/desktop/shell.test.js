// The application shell of the real program under Xvfb: the tray menu over D-Bus, the global
// shortcut, the placement without focus and the window's position kept across runs.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import { startDesktop, waitFor } from './lib/desktop.js';
import { CARD, clickKey, defaultPlace, journalRows } from './lib/page.js';

const waitForMapState = (desktop, windowId, state) =>
  waitFor(async () => (await desktop.mapState(windowId)) === state, { timeout: 10000, what: `map state ${state}` });

test('the tray menu: its items, Show/Hide and Quit', async (t) => {
  const desktop = await startDesktop({ trayWatcher: true });
  t.after(() => desktop.stop());
  const program = desktop.launch();
  const windowId = await desktop.waitForWindow({ pid: program.pid });
  const item = await desktop.waitForTrayItem('main');

  const items = await desktop.trayMenuItems(item);
  assert.deepEqual(
    items.map((i) => [i.label, i.toggleState, i.shortcut, i.enabled]),
    [
      ['Show/Hide', undefined, 'Alt+space', true],
      ['Sound', 1, undefined, true],
      ['Quit Quelto Zizo Rerired', undefined, undefined, true],
    ],
  );

  await desktop.clickTrayMenuItem(item, 'Show/Hide');
  await waitForMapState(desktop, windowId, 'IsUnMapped');
  await desktop.clickTrayMenuItem(item, 'Show/Hide');
  await waitForMapState(desktop, windowId, 'IsViewable');

  await desktop.clickTrayMenuItem(item, 'Quit Quelto Zizo Rerired');
  await waitFor(() => !program.alive(), { timeout: 15000, what: 'the program to end' });
  assert.equal(program.exitCode, 0, `ended by ${program.signal}: ${program.stderr}`);
});

test('"Sound" in the tray turns the page\'s click sounds off and on again', async (t) => {
  const desktop = await startDesktop({ trayWatcher: true });
  t.after(() => desktop.stop());
  const audioFile = path.join(desktop.root, 'audio.raw');
  const audio = () => readFile(audioFile).catch(() => Buffer.alloc(0));
  const audible = (bytes) => bytes.some((b) => b !== 0);
  const program = desktop.launch({ env: { SDL_AUDIODRIVER: 'disk', SDL_DISKAUDIOFILE: audioFile } });
  await desktop.waitForWindow({ pid: program.pid });
  const item = await desktop.waitForTrayItem('main');
  const origin = defaultPlace(desktop);
  const setSound = async (mark) => {
    await desktop.clickTrayMenuItem(item, 'Sound');
    await waitFor(async () => (await desktop.trayMenuItems(item)).find((i) => i.label === 'Sound').toggleState === mark,
      { timeout: 10000, what: `Sound marked ${mark}` });
  };
  const moodIs = (mood) => waitFor(async () => (await journalRows(desktop))[0]?.[0] === mood,
    { timeout: 10000, what: () => `mood ${mood} stored (program said: ${program.stderr})` });

  // Pressed until heard: then the page runs and follows the tray.
  await waitFor(async () => {
    if (audible(await audio())) return true;
    await clickKey(desktop, origin, 3);
    return false;
  }, { timeout: 30000, interval: 1000, what: () => `a click in the audio output (program said: ${program.stderr})` });

  await setSound(0);
  // Once that click has played out, nothing but silence may follow.
  const quiet = await waitFor(async () => {
    const bytes = await audio();
    return bytes.length > 65536 && !audible(bytes.subarray(-65536)) && bytes.length;
  }, { timeout: 10000, what: 'the click to end' });
  await clickKey(desktop, origin, 0);
  await moodIs(1);
  const pressedAt = Date.now();
  await waitFor(async () => Date.now() - pressedAt > 1000, { what: 'a second of output' });
  assert.ok(!audible((await audio()).subarray(quiet)), 'a click played with Sound off');

  await setSound(1);
  const before = (await audio()).length;
  await clickKey(desktop, origin, 2);
  await moodIs(3);
  await waitFor(async () => audible((await audio()).subarray(before)), { timeout: 10000, what: 'a click with Sound on' });
});

test('the window is shown at its place without the focus; alt+space hides it and shows it focused', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const program = desktop.launch();
  const windowId = Number(await desktop.waitForWindow({ pid: program.pid }));
  // Placed before it was shown: the first visible geometry is already the default place.
  const first = await desktop.windowGeometry(windowId);
  assert.deepEqual([first.x, first.y], defaultPlace(desktop));

  // Once the page has painted, start-up is over; with no window manager the X focus is the
  // program's only if it set it itself, which the shortcut's show does below.
  const [left, top] = defaultPlace(desktop);
  await desktop.waitForPixel(left + 60, top + 20, CARD);
  assert.notEqual(await desktop.inputFocus(), windowId, 'the window took the focus at start');

  await desktop.key('alt+space');
  await waitForMapState(desktop, windowId, 'IsUnMapped');
  await desktop.key('alt+space');
  await waitForMapState(desktop, windowId, 'IsViewable');
  await waitFor(async () => (await desktop.inputFocus()) === windowId, { timeout: 10000, what: 'the focus' });
  assert.ok(program.alive(), program.stderr);
});

test('a moved window reopens where it was left', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const stateFile = path.join(desktop.home, '.config', 'com.tamsel.app', 'window-state.json');
  let last = '';
  const saved = async () => (last = await readFile(stateFile, 'utf8').catch(() => ''));

  const first = desktop.launch();
  const windowId = await desktop.waitForWindow({ pid: first.pid });
  // The default place is the program's, not the user's: nothing is saved for it.
  const [left, top] = defaultPlace(desktop);
  await desktop.waitForPixel(left + 60, top + 20, CARD);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.equal(await saved(), '', 'a start saved a place');

  const movedAt = Date.now();
  await desktop.exec('xdotool', ['windowmove', '--sync', windowId, '300', '200']);
  await waitFor(async () => (await saved()) === '{"x":300,"y":200}', {
    timeout: 10000,
    interval: 50,
    what: () => `the moved position (file holds ${last})`,
  });
  assert.ok(Date.now() - movedAt >= 600, 'saved before the window had been still for 600 ms');
  await first.stop();

  const second = desktop.launch();
  const reopened = await desktop.waitForWindow({ pid: second.pid });
  const geometry = await desktop.windowGeometry(reopened);
  assert.deepEqual([geometry.x, geometry.y], [300, 200]);
});
