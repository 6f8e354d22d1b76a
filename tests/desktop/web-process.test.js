// A window whose web process dies (killed, as an out-of-memory kill would) loads its page again
// by itself: the main window stores presses again, the settings window's switches work again,
// and the journal and the preferences are as they were. A page whose process keeps dying is
// given up after a few tries, with one line on standard error.
import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import { startDesktop, waitFor } from './lib/desktop.js';
import { CARD, WINDOW_WIDTH, clickKey, defaultPlace, journalRows } from './lib/page.js';

const SETTINGS_BUTTON = [WINDOW_WIDTH - 44 - 14, 24];
// The settings page's first switch ("Daily reminder"): the window's padding, the row's right end.
const REMINDER_SWITCH = [340 - 16 - 20, 18 + 4 + 11];

const configDir = (desktop) => path.join(desktop.home, '.config', 'com.tamsel.app');
const preference = (desktop, name) => readFile(path.join(configDir(desktop), name), 'utf8').catch(() => undefined);

/** The ids of the program's web processes. */
async function webProcesses(programPid) {
  const found = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (name.startsWith('WebKitWebProces') && Number(fields[1]) === programPid && fields[0] !== 'Z')
        found.push(Number(entry));
    } catch {}
  }
  return found.sort((a, b) => a - b);
}

/**
 * Kills web process `pid` and waits for one that was not there before, and a little longer: a
 * web process killed in its first moments, before it has told WebKit who it is, takes the whole
 * program down with it (WebKit's own fatal error), which no program can catch.
 */
async function killAndWaitForNew(program, pid) {
  const before = new Set(await webProcesses(program.pid));
  process.kill(pid, 'SIGKILL');
  const found = await waitFor(async () => (await webProcesses(program.pid)).find((p) => !before.has(p)), {
    timeout: 30000,
    what: () => `a new web process after killing ${pid} (program said: ${program.stderr.slice(-1000)})`,
  });
  await new Promise((resolve) => setTimeout(resolve, 2000));
  return found;
}

/** Presses `key` until the journal's row holds its mood (the page may still be loading). */
const pressUntilStored = (desktop, program, origin, key) =>
  waitFor(async () => {
    if ((await journalRows(desktop))[0]?.[0] === key + 1) return true;
    await clickKey(desktop, origin, key);
    return false;
  }, { timeout: 60000, interval: 1000, what: () => `mood ${key + 1} stored (program said: ${program.stderr.slice(-1000)})` });

/** The program on a desktop of its own, its window shown with the card drawn. */
async function startShown(t) {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const program = desktop.launch();
  await desktop.waitForWindow({ pid: program.pid });
  const origin = defaultPlace(desktop);
  await desktop.waitForPixel(origin[0] + 60, origin[1] + 20, CARD, { timeout: 90000 });
  return { desktop, program, origin };
}

test('a killed web process is replaced: the main page stores presses, the settings page switches', async (t) => {
  const { desktop, program, origin } = await startShown(t);
  await pressUntilStored(desktop, program, origin, 0);
  const [mainProcess] = await webProcesses(program.pid);
  const autostart = await preference(desktop, 'autostart-settings.json');
  assert.ok(autostart);

  // The main window's page.
  await killAndWaitForNew(program, mainProcess);
  await pressUntilStored(desktop, program, origin, 3);
  assert.equal((await journalRows(desktop)).length, 1, 'one row for today');

  // The settings window's page: opened, killed, and its switch turns the reminder off.
  const ours = new Set(await webProcesses(program.pid));
  await desktop.click(origin[0] + SETTINGS_BUTTON[0], origin[1] + SETTINGS_BUTTON[1]);
  const settingsId = await desktop.waitForWindow({ name: '^Quelto Zizo Rerired Settings$' });
  const settingsProcess = await waitFor(async () => (await webProcesses(program.pid)).find((p) => !ours.has(p)), {
    what: 'the settings window\'s web process',
  });
  const box = await desktop.windowGeometry(settingsId);
  // Its page up: the switch shows the stored reminder, on (its track green left of the knob).
  await waitFor(async () => {
    const shot = await desktop.screenshot('settings');
    const [r, g, b] = await desktop.pixel(shot, box.x + REMINDER_SWITCH[0] - 12, box.y + REMINDER_SWITCH[1]);
    return g > r + 20 && g > b;  // the checked switch's green
  }, { timeout: 30000, what: 'the settings page with the reminder switch on' });
  await killAndWaitForNew(program, settingsProcess);
  await waitFor(async () => {
    if ((await preference(desktop, 'reminder-settings.json'))?.includes('"enabled":false')) return true;
    // Clicked only while the switch shows on, so a click never turns it back on.
    const shot = await desktop.screenshot('settings');
    const [r, g, b] = await desktop.pixel(shot, box.x + REMINDER_SWITCH[0] - 12, box.y + REMINDER_SWITCH[1]);
    if (g > r + 20 && g > b) await desktop.click(box.x + REMINDER_SWITCH[0], box.y + REMINDER_SWITCH[1]);
    return false;
  }, { timeout: 60000, interval: 1000, what: () => `the reminder switched off (program said: ${program.stderr.slice(-1000)})` });
  assert.equal(await preference(desktop, 'reminder-settings.json'), '{"enabled":false,"time":"21:00"}');
  assert.equal(await preference(desktop, 'autostart-settings.json'), autostart);
  assert.deepEqual((await journalRows(desktop)).map(([mood]) => mood), [4]);
  assert.doesNotMatch(program.stderr, /is not loaded again/);
  assert.ok(program.alive(), program.stderr);
});

test('a page whose web process keeps dying is given up with one line, and tried again when shown', async (t) => {
  const { desktop, program, origin } = await startShown(t);
  let [current] = await webProcesses(program.pid);
  // Three ends are loaded again; the fourth within the minute is not.
  for (let end = 1; end <= 3; end += 1) current = await killAndWaitForNew(program, current);
  process.kill(current, 'SIGKILL');
  await waitFor(() => /is not loaded again/.test(program.stderr), {
    timeout: 15000,
    what: () => `the line on standard error (program said: ${program.stderr.slice(-1000)})`,
  });
  await new Promise((resolve) => setTimeout(resolve, 3000));
  assert.deepEqual(await webProcesses(program.pid), []);
  assert.equal(program.stderr.match(/is not loaded again/g).length, 1);
  assert.match(program.stderr, /web view: the page of window `main` is not loaded again: its web process crashed or was killed 4 times within a minute/);

  // The user asking for the window again (the shortcut hides it, then shows it) gives the page
  // another try.
  await waitFor(async () => {
    if ((await webProcesses(program.pid)).length > 0) return true;
    await desktop.key('alt+space');
    return false;
  }, { timeout: 30000, interval: 1500, what: 'a web process after the window was shown again' });
  await pressUntilStored(desktop, program, origin, 1);
  assert.ok(program.alive(), program.stderr);
});
