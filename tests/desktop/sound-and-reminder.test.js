// The real program under Xvfb: a key press plays its click into SDL's disk audio driver, and the
// daily reminder's notification, shown by dunst, brings the hidden window back when clicked.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import { startDesktop, waitFor } from './lib/desktop.js';

const FAKETIME = '/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1';
const WIDTH = 350;
const HEIGHT = 310;
// The middle key of the keypad, in window coordinates.
const MIDDLE_KEY = [175, 86];

const windowPlace = (desktop) => [desktop.width - WIDTH - 40, desktop.height - HEIGHT - 100];

async function waitForPage(desktop, program) {
  await desktop.waitForWindow({ pid: program.pid });
}

async function hasVisibleWindow(desktop, pid) {
  try {
    return (await desktop.exec('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(pid)])).trim() !== '';
  } catch {
    return false;  // xdotool fails when it finds none
  }
}

const audible = (bytes) => bytes.some((b) => b !== 0);

test('a key press plays a click on the default audio output', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const audioFile = path.join(desktop.root, 'audio.raw');
  const program = desktop.launch({ env: { SDL_AUDIODRIVER: 'disk', SDL_DISKAUDIOFILE: audioFile, MESA_SHADER_CACHE_DISABLE: 'true' } });
  await waitForPage(desktop, program);

  // The output is open (the disk driver has made its file) and, paused until a key is pressed,
  // holds no sound.
  const before = await waitFor(async () => readFile(audioFile).catch(() => null), { what: 'the audio output to open' });
  assert.ok(!audible(before), 'sound before any key press');

  // Pressed again until the page has loaded and the press is heard.
  const [left, top] = windowPlace(desktop);
  await waitFor(async () => {
    if (audible(await readFile(audioFile))) return true;
    await desktop.click(left + MIDDLE_KEY[0], top + MIDDLE_KEY[1]);
    return false;
  }, {
    timeout: 30000,
    interval: 1000,
    what: () => `a click in the audio output (program said: ${program.stderr})`,
  });
  assert.ok(program.alive(), `the program ended: ${program.stderr}`);
  // Ended before its folders go, so the web process writes no cache into them meanwhile.
  await program.stop();
});

test('a click on the reminder notification shows the hidden main window', { skip: !existsSync(FAKETIME) && 'libfaketime is not installed' }, async (t) => {
  const desktop = await startDesktop({ notifications: true });
  t.after(() => desktop.stop());

  // The program's clock (its alone, not its web process's) starts two minutes before the
  // reminder's and runs ten times the real pace, its sleeps as short: it checks every 3 s, so
  // some checks fall in the reminder's minute 12 s to 18 s after the start, whatever the phase.
  const config = path.join(desktop.home, '.config', 'com.tamsel.app');
  await mkdir(config, { recursive: true });
  const time = '21:00';
  await writeFile(path.join(config, 'reminder-settings.json'), JSON.stringify({ enabled: true, time }));

  // What the notification service is told: the sender's name and icon.
  const monitor = desktop.spawn('dbus-monitor', 'dbus-monitor', [
    "type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
  ]);
  const program = desktop.launch({
    env: {
      TZ: 'UTC',
      LD_PRELOAD: FAKETIME,
      FAKETIME: '@2027-03-10 20:58:00 x10',
      FAKETIME_ONLY_CMDS: 'quelto-zizo-rerired',
      FAKETIME_DONT_FAKE_MONOTONIC: '1',
    },
  });
  await waitForPage(desktop, program);
  await desktop.key('alt+space');
  await waitFor(async () => !(await hasVisibleWindow(desktop, program.pid)), {
    timeout: 10000,
    what: 'the main window to hide',
  });

  await waitFor(async () => Number((await desktop.exec('dunstctl', ['count', 'displayed'])).trim()) === 1, {
    timeout: 60000,
    interval: 500,
    what: () => `the reminder at ${time} UTC (program said: ${program.stderr})`,
  });
  assert.ok(!(await hasVisibleWindow(desktop, program.pid)), 'the notification alone showed the window');
  const call = await waitFor(() => monitor.stdout.match(/member=Notify\n((?:\s+.*\n){3})/)?.[1], { what: 'the Notify call' });
  const [appName, , appIcon] = [...call.matchAll(/^\s+\w+ (.*)$/gm)].map((m) => m[1]);
  assert.equal(appName, '"Quelto Zizo Rerired"');
  assert.match(appIcon, /^"file:\/\/.*\/Contents\/Resources\/icons\/128x128@2x\.png"$/);
  assert.match(monitor.stdout, /string "desktop-entry"\s+variant\s+string "com\.tamsel\.app"/);

  // The user clicks the notification: dunst invokes its default action.
  await desktop.exec('dunstctl', ['action', '0']);
  await desktop.waitForWindow({ pid: program.pid, timeout: 10000 });
  assert.ok(program.alive(), `the program ended: ${program.stderr}`);
});
