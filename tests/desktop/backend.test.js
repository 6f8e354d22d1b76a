// The GTK backend's tray, global shortcut, notifications and fixed-size window on a real desktop,
// driven through a small probe program that reports each event on its standard output.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';

import { buildDir, startDesktop, waitFor } from './lib/desktop.js';

const probePath = path.join(buildDir, 'gtk_backend_probe');

async function startProbe(options) {
  const desktop = await startDesktop(options);
  const probe = desktop.spawn('probe', probePath, [], { stdio: ['pipe', 'pipe', 'pipe'] });
  await waitFor(() => probe.stdout.includes('ready\n'), { what: `the probe (${probe.stderr})` });
  return { desktop, probe };
}

const said = (probe, line) =>
  waitFor(() => probe.stdout.split('\n').includes(line), {
    what: () => `"${line}" (probe said ${JSON.stringify(probe.stdout)}, ${JSON.stringify(probe.stderr)})`,
  });

test('tray menu, shortcut and notification reach the program', async (t) => {
  const { desktop, probe } = await startProbe({ trayWatcher: true, notifications: true });
  t.after(() => desktop.stop());
  assert.match(probe.stdout, /^monitor 1280x800$/m);

  const item = await desktop.waitForTrayItem('probe');
  const before = await desktop.trayMenuItems(item);
  assert.deepEqual(
    before.map((i) => [i.label ?? i.type, i.toggleState]),
    [['Show', undefined], ['Sound', 1], ['separator', undefined], ['Quit', undefined]],
  );

  // "Show" makes the probe uncheck "Sound": the check changes without firing its handler.
  await desktop.clickTrayMenuItem(item, 'Show');
  await said(probe, 'menu show');
  await waitFor(async () => (await desktop.trayMenuItems(item)).find((i) => i.label === 'Sound').toggleState === 0,
    { what: 'Sound unchecked' });
  assert.doesNotMatch(probe.stdout, /menu sound/);

  await desktop.clickTrayMenuItem(item, 'Sound');
  await said(probe, 'menu sound');

  // The shortcut sends a notification; closing it without choosing it is a dismissal.
  await desktop.key('alt+space');
  await said(probe, 'shortcut pressed');
  await waitFor(async () => (await desktop.exec('dunstctl', ['count', 'displayed'])).trim() === '1',
    { what: 'the notification on screen' });
  await desktop.exec('dunstctl', ['close']);
  await said(probe, 'notification dismissed');

  await desktop.clickTrayMenuItem(item, 'Quit');
  await said(probe, 'quit');
});

test('without a notification service the notification reports the error', async (t) => {
  const { desktop, probe } = await startProbe({});
  t.after(() => desktop.stop());
  await desktop.key('alt+space');
  await said(probe, 'shortcut pressed');
  await waitFor(() => /^notification error: .*org\.freedesktop\.Notifications/m.test(probe.stdout),
    { what: `the notification error (${probe.stdout})` });
});

test('a window the user cannot resize takes every height it is given, under a window manager', async (t) => {
  const { desktop, probe } = await startProbe({ windowManager: true });
  t.after(() => desktop.stop());
  const windowId = await desktop.waitForWindow({ name: '^Probe window$' });
  const answers = () => probe.stdout.split('\n').filter((l) => l.startsWith('size '));
  const size = async (height) => {
    const seen = answers().length;
    probe.proc.stdin.write(`size ${height}\n`);
    await waitFor(() => answers().length > seen, { what: `an answer to size ${height}` });
    return answers()[seen];
  };
  // The update banner's heights on top of the panel's, up and down.
  for (const height of [366, 330, 140, 176, 140, 330]) {
    assert.equal(await size(height), 'size ok');
    await waitFor(async () => (await desktop.windowGeometry(windowId)).height === height, {
      timeout: 10000,
      what: `height ${height}`,
    });
    assert.equal((await desktop.windowGeometry(windowId)).width, 350);
  }
  assert.equal(await size(0), 'size error: window size must be at least one pixel');
  assert.equal(await size(99999), 'size error: window size is larger than a window can be');
  assert.equal((await desktop.windowGeometry(windowId)).height, 330);
});
