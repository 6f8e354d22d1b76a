// The application shell of the real program under Xvfb: the tray menu over D-Bus, the global
// shortcut, the placement without focus and the window's position kept across runs.
import assert from 'node:assert/strict';
import { chmod, chown, lstat, mkdir, readFile, readdir, stat, symlink, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

import { buildDir, startDesktop, waitFor } from './lib/desktop.js';
import { CARD, clickKey, defaultPlace, journalRows } from './lib/page.js';

const sourceDir = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', '..');

const convert = async (args) =>
  [...(await promisify(execFile)('/usr/bin/convert', args, { encoding: 'buffer', maxBuffer: 1 << 24 })).stdout];

/** The alpha channel of a PNG, one value a pixel. */
const alphaBytes = (file) => convert([file, '-alpha', 'extract', '-depth', '8', 'gray:-']);

/** The colours of a PNG, one [r, g, b] a pixel. */
async function rgbTriples(file) {
  const bytes = await convert([file, '-alpha', 'off', '-depth', '8', 'rgb:-']);
  return Array.from({ length: bytes.length / 3 }, (_, i) => bytes.slice(i * 3, i * 3 + 3));
}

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

  // A panel's left click is the item's Activate: the same toggle; the item is no mere menu.
  assert.match(await desktop.trayProperty(item, 'ItemIsMenu'), /<false>/);
  const activate = () => desktop.dbusCall(item.service, item.path, 'org.kde.StatusNotifierItem.Activate', '0', '0');
  await activate();
  await waitForMapState(desktop, windowId, 'IsUnMapped');
  await activate();
  await waitForMapState(desktop, windowId, 'IsViewable');

  // A host that draws no menu of its own asks the item to show it at a point; Escape closes it.
  const popups = async () => {
    const ids = (await desktop.exec('xdotool', ['search', '--onlyvisible', '--pid', String(program.pid)])).trim().split('\n');
    const at = await Promise.all(ids.map((id) => desktop.windowGeometry(id)));
    return at.filter((g) => g.x === 600 && g.y === 300);
  };
  await desktop.dbusCall(item.service, item.path, 'org.kde.StatusNotifierItem.ContextMenu', '600', '300');
  const [popup] = await waitFor(async () => (await popups()).length === 1 && popups(), { timeout: 10000, what: 'the menu at 600,300' });
  assert.ok(popup.height > 40 && popup.width > 100, `a menu of ${popup.width}x${popup.height}`);
  await desktop.key('Escape');
  await waitFor(async () => (await popups()).length === 0, { timeout: 10000, what: 'the menu to close' });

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
  // Once that click has played out the output pauses (the file stops growing); nothing audible
  // may follow.
  let seen = -1;
  const quiet = await waitFor(async () => {
    const { length } = await audio();
    const still = length > 0 && length === seen;
    seen = length;
    return still && length;
  }, { timeout: 10000, interval: 300, what: 'the click to end' });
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

test('alt+space held for two seconds toggles the window once, at the press', async (t) => {
  const desktop = await startDesktop({ windowManager: true });
  t.after(() => desktop.stop());
  const program = desktop.launch();
  const windowId = await desktop.waitForWindow({ pid: program.pid });
  const [left, top] = defaultPlace(desktop);
  await desktop.waitForPixel(left + 60, top + 20, CARD, { timeout: 60000 });

  await desktop.exec('xdotool', ['keydown', 'alt+space']);
  const seen = [];
  const heldUntil = Date.now() + 2000;
  try {
    // Key repeat starts after about 0.6 s and then comes every 40 ms: each repeat that got
    // through would flip the window again.
    while (Date.now() < heldUntil) seen.push(await desktop.mapState(windowId));
  } finally {
    await desktop.exec('xdotool', ['keyup', 'alt+space']);
  }
  for (let i = 0; i < 5; i += 1) seen.push(await desktop.mapState(windowId));
  const changes = seen.filter((state, i) => i > 0 && state !== seen[i - 1]).length;
  assert.ok(seen.length > 10, `only ${seen.length} looks at the window`);
  assert.equal(seen.at(-1), 'IsUnMapped', `states: ${seen.join(' ')}`);
  assert.ok(changes <= 1, `the window changed ${changes} times while the keys were held: ${seen.join(' ')}`);
  assert.ok(!program.stderr.includes('failed to register shortcut'), program.stderr);

  // The key still works afterwards.
  await desktop.key('alt+space');
  await waitForMapState(desktop, windowId, 'IsViewable');
});

test('with alt+space held by another program it runs on: one line says so, the tray names no keys', async (t) => {
  const desktop = await startDesktop({ trayWatcher: true });
  t.after(() => desktop.stop());
  const grab = desktop.spawn('x_key_grab', path.join(buildDir, 'x_key_grab'));
  await waitFor(() => grab.stdout.includes('grabbed\n'), { timeout: 10000, what: () => `the grab (${grab.stderr})` });

  const program = desktop.launch();
  const windowId = await desktop.waitForWindow({ pid: program.pid });
  const item = await desktop.waitForTrayItem('main');
  // The program writes its line in one piece, but ALSA (no sound card here) writes each of its
  // own messages in several, from the audio thread: ours can land inside one of those, after its
  // first pieces and before its line feed. So the line is looked for wherever it begins.
  const lines = () => program.stderr.match(/failed to register shortcut[^\n]*\n/g) ?? [];
  await waitFor(() => lines().length > 0, { timeout: 10000, what: () => `the line (program said: ${program.stderr})` });
  assert.equal(lines().length, 1, program.stderr);
  assert.match(lines()[0], /^failed to register shortcut alt\+space: .+\n$/);
  await waitFor(async () => (await desktop.trayMenuItems(item)).find((i) => i.label === 'Show/Hide').shortcut === undefined,
    { timeout: 10000, what: 'Show/Hide without its keys' });

  await desktop.clickTrayMenuItem(item, 'Show/Hide');
  await waitForMapState(desktop, windowId, 'IsUnMapped');
  await desktop.clickTrayMenuItem(item, 'Show/Hide');
  await waitForMapState(desktop, windowId, 'IsViewable');
  // A second start still hands over and shows the window.
  await desktop.clickTrayMenuItem(item, 'Show/Hide');
  await waitForMapState(desktop, windowId, 'IsUnMapped');
  const second = desktop.launch();
  await waitFor(() => !second.alive(), { timeout: 20000, what: 'the second start to end' });
  await waitForMapState(desktop, windowId, 'IsViewable');
  assert.ok(program.alive(), `the program ended: ${program.exitCode} ${program.stderr}`);
  assert.equal(lines().length, 1, program.stderr);
});

test('the tray icon is a symbolic icon in a theme folder of the program\'s own', async (t) => {
  const desktop = await startDesktop({ trayWatcher: true });
  t.after(() => desktop.stop());
  const program = desktop.launch();
  await desktop.waitForWindow({ pid: program.pid });
  const item = await desktop.waitForTrayItem('main');
  const property = (name) => desktop.trayText(item, name);
  const name = await property('IconName');
  const themePath = await property('IconThemePath');
  // Panels recolour an icon whose name ends in -symbolic to their own text colour.
  assert.match(name, /-symbolic$/);
  const svg = await readFile(path.join(themePath, `${name}.svg`), 'utf8');
  assert.deepEqual(
    await readFile(path.join(themePath, 'hicolor', 'scalable', 'status', `${name}.svg`), 'utf8'),
    svg,
  );
  assert.deepEqual(new Set(svg.match(/fill="[^"]*"/g)), new Set(['fill="#bebebe"']));

  // Drawn by a panel in its text colour, light or dark, it has the tray image's shape: its alpha,
  // level for level, all in that one colour.
  const want = await alphaBytes(path.join(sourceDir, 'icons', 'tray-icon.png'));
  assert.ok(want.some((a) => a > 0));
  for (const [colour, rgb] of [['#ffffff', [255, 255, 255]], ['#202020', [32, 32, 32]]]) {
    const drawn = path.join(desktop.root, `tray-${colour.slice(1)}.png`);
    const said = await desktop.exec(path.join(buildDir, 'symbolic_icon_render'), [themePath, name, colour, '44', drawn]);
    assert.equal(said.trim(), 'symbolic');
    const got = await alphaBytes(drawn);
    assert.equal(got.length, want.length);
    const off = got.filter((a, i) => Math.abs(a - want[i]) > 16).length;
    assert.ok(off <= want.length / 50, `${colour}: ${off} of ${want.length} pixels differ from the tray image`);
    const solid = (await rgbTriples(drawn)).filter((_, i) => got[i] > 128);
    assert.ok(solid.length > 0);
    assert.ok(solid.every((p) => p.every((c, k) => Math.abs(c - rgb[k]) <= 2)), `${colour}: not drawn in that colour`);
  }
});

test('with no StatusNotifier watcher the icon sits in an XEmbed tray, and moves to a watcher that comes later', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  desktop.spawn('trayer', 'trayer', ['--edge', 'top', '--align', 'right', '--width', '10', '--height', '24']);
  const program = desktop.launch();
  const windowId = await desktop.waitForWindow({ pid: program.pid, name: '^Quelto Zizo Rerired$' });
  // The icon is a small window of the program's own, embedded in the tray.
  const trayIcons = async () => {
    const ids = (await desktop.exec('xdotool', ['search', '--onlyvisible', '--pid', String(program.pid)]).catch(() => ''))
      .trim().split('\n').filter(Boolean);
    const small = [];
    for (const id of ids) if ((await desktop.windowGeometry(id)).width <= 48) small.push(id);
    return small;
  };
  const [icon] = await waitFor(async () => (await trayIcons()).length === 1 && trayIcons(), { what: 'the XEmbed icon' });
  const at = await desktop.windowGeometry(icon);
  const click = () => desktop.click(at.x + Math.floor(at.width / 2), at.y + Math.floor(at.height / 2));
  await click();
  await waitForMapState(desktop, windowId, 'IsUnMapped');
  await click();
  await waitForMapState(desktop, windowId, 'IsViewable');

  desktop.spawn('status-notifier-watcher', 'status-notifier-watcher');
  const item = await desktop.waitForTrayItem('main');
  await waitFor(async () => (await trayIcons()).length === 0, { timeout: 10000, what: 'the XEmbed icon to go' });
  await desktop.dbusCall(item.service, item.path, 'org.kde.StatusNotifierItem.Activate', '0', '0');
  await waitForMapState(desktop, windowId, 'IsUnMapped');
  assert.ok(program.alive(), program.stderr);
});

test('a prepared icon folder is never followed, and the program starts with its icon all the same', async (t) => {
  const iconName = 'com_tamsel_app-tray-main-symbolic';
  const cases = [
    {
      name: "another user's folder, with a link to the user's files in it",
      skip: process.getuid() !== 0 && 'giving a folder to another user needs root',
      prepare: async (folder, victim) => {
        await mkdir(folder, { mode: 0o777 });
        await symlink(victim.dir, path.join(folder, 'icons'));
        await chown(folder, 65534, 65534);
      },
      refused: /belongs to another user/,
    },
    {
      name: 'a link in place of the folder',
      prepare: (folder, victim) => symlink(victim.dir, folder),
      refused: /not a folder/,
    },
    {
      // The user's own, but left open: others may have put links in it. It is closed, and a link
      // where the icon goes is replaced, not written through.
      name: 'the own folder left open, with a link where the icon goes',
      prepare: async (folder, victim) => {
        await mkdir(path.join(folder, 'icons'), { recursive: true });
        await chmod(folder, 0o777);
        await chmod(path.join(folder, 'icons'), 0o777);
        await symlink(victim.file, path.join(folder, 'icons', `${iconName}.svg`));
      },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, { skip: c.skip }, async (t) => {
      const desktop = await startDesktop({ trayWatcher: true });
      t.after(() => desktop.stop());
      const folder = path.join(desktop.runtimeDir, 'com_tamsel_app');
      const victim = { dir: path.join(desktop.root, 'victim'), file: path.join(desktop.home, 'notes.txt') };
      await mkdir(victim.dir, { mode: 0o700 });
      await writeFile(victim.file, 'mine\n', { mode: 0o600 });
      await c.prepare(folder, victim);

      const program = desktop.launch();
      await desktop.waitForWindow({ pid: program.pid });
      const item = await desktop.waitForTrayItem('main');
      const property = (name) => desktop.trayText(item, name);
      assert.equal(await property('IconName'), iconName);
      const themePath = await property('IconThemePath');

      assert.deepEqual(await readdir(victim.dir), [], 'something was written into the linked folder');
      assert.equal(await readFile(victim.file, 'utf8'), 'mine\n');
      if (c.refused) {
        assert.ok(!themePath.startsWith(folder), `the icon went to ${themePath}`);
        assert.match(program.stderr, new RegExp(`^tray icon folder not used: .*${c.refused.source}`, 'm'));
      } else {
        assert.equal(themePath, path.join(folder, 'icons'));
      }
      // Wherever it went, the icon is a file of the user's own in folders closed to others.
      const icon = path.join(themePath, `${iconName}.svg`);
      assert.ok((await lstat(icon)).isFile(), `${icon} is no plain file`);
      assert.match(await readFile(icon, 'utf8'), /^<svg /);
      for (const dir of [path.dirname(themePath), themePath]) {
        const { mode, uid } = await stat(dir);
        assert.equal(uid, process.getuid(), `${dir} is another user's`);
        assert.equal(mode & 0o077, 0, `${dir} is open to others (${(mode & 0o777).toString(8)})`);
      }
      // Passed over, it goes inside the program's own cache folder (the one the README removes).
      if (c.refused) assert.equal(themePath, path.join(desktop.home, '.cache', 'com.tamsel.app', 'tray', 'icons'));
      assert.ok(program.alive(), program.stderr);
    });
  }
});

test('on a Wayland session it runs through X11; without an X display it says why it cannot start', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const wayland = { WAYLAND_DISPLAY: 'wayland-0', XDG_SESSION_TYPE: 'wayland', GDK_BACKEND: 'wayland' };
  const program = desktop.launch({ env: wayland });
  await desktop.waitForWindow({ pid: program.pid });
  // Start-up is over once the page has painted; a key before that may find no grab yet.
  const [left, top] = defaultPlace(desktop);
  await desktop.waitForPixel(left + 60, top + 20, CARD);
  await desktop.key('alt+space');
  await waitFor(async () => (await desktop.exec('xdotool', ['search', '--onlyvisible', '--pid', String(program.pid)]).catch(() => '')).trim() === '',
    { timeout: 10000, what: 'the shortcut to hide the window' });
  await program.stop();

  const alone = desktop.launch({ env: { ...wayland, DISPLAY: '' } });
  await waitFor(() => !alone.alive(), { timeout: 20000, what: 'the start without a display to end' });
  assert.notEqual(alone.exitCode, 0);
  assert.match(alone.stderr, /no X display: this program runs on X11 \(on a Wayland session through XWayland\), and DISPLAY is not set/);
});
