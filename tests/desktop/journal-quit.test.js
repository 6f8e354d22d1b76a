// Every way the user or the session ends the real program leaves the journal whole in moods.db
// itself: a copy of that one file, as a backup takes it, holds the day's row.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFile, mkdir, stat } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { startDesktop, waitFor } from './lib/desktop.js';
import { CARD, clickKey, defaultPlace, journalPath, journalRows } from './lib/page.js';

const run = promisify(execFile);
const exists = (file) => stat(file).then(() => true, () => false);

/** Starts the program with a tray and presses "Good" until the page has stored it. */
async function startWithAPress(t) {
  const desktop = await startDesktop({ trayWatcher: true });
  t.after(() => desktop.stop());
  const program = desktop.launch();
  await desktop.waitForWindow({ pid: program.pid });
  const tray = await desktop.waitForTrayItem('main');
  const origin = defaultPlace(desktop);
  const rows = await waitFor(async () => {
    const stored = await journalRows(desktop);
    if (stored.length > 0) return stored;
    await clickKey(desktop, origin, 3);
    return undefined;
  }, { timeout: 30000, interval: 1000, what: () => `a journal row (program said: ${program.stderr})` });
  return { desktop, program, tray, origin, rows };
}

const ends = [
  { name: "the tray's Quit", end: (desktop, program, tray) => desktop.clickTrayMenuItem(tray, 'Quit Quelto Zizo Rerired') },
  // A session's logout, a terminal's Ctrl+C and its closing.
  ...['SIGTERM', 'SIGINT', 'SIGHUP'].map((signal) => ({ name: signal, end: (desktop, program) => process.kill(program.pid, signal) })),
];

test('every end of the program leaves the journal whole in moods.db', async (t) => {
  for (const { name, end } of ends) {
    await t.test(name, async (t) => {
      const { desktop, program, tray, rows } = await startWithAPress(t);
      assert.equal(rows[0][0], 4);

      await end(desktop, program, tray);
      await waitFor(() => !program.alive(), { timeout: 20000, what: 'the program to end' });
      assert.equal(program.exitCode, 0, `ended by ${program.signal}: ${program.stderr}`);

      const journal = journalPath(desktop);
      assert.equal(await exists(`${journal}-wal`), false, 'a write-ahead log was left beside the journal');
      const backup = path.join(desktop.root, 'backup', 'moods.db');
      await mkdir(path.dirname(backup));
      await copyFile(journal, backup);
      const { stdout } = await run('sqlite3', ['-readonly', '-separator', '|', backup,
        'SELECT mood, local_date FROM mood_entries ORDER BY id']);
      assert.deepEqual(stdout.trim().split('\n').map((l) => l.split('|')), rows.map(([m, d]) => [String(m), d]));
    });
  }
});

// Today's row's notes button, and a spot of bare card that the editor's overlay dims.
const TODAYS_NOTES = [276, 189];
const BARE_CARD = [60, 20];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Each end made ready before the typing, so that it comes well inside the editor's 400 ms wait
// before it saves by itself.
const quickEnds = [
  {
    name: "the tray's Quit",
    prepare: async (desktop, program, tray) => {
      const quit = (await desktop.trayMenuItems(tray)).find((i) => i.label === 'Quit Quelto Zizo Rerired');
      return () => desktop.dbusCall(tray.service, tray.menu, 'com.canonical.dbusmenu.Event', String(quit.id),
        'clicked', '<"">', '0').catch(() => {}); // the program may end before it answers
    },
  },
  { name: 'SIGTERM', prepare: async (desktop, program) => () => process.kill(program.pid, 'SIGTERM') },
];

test('a note typed a moment before the end is stored', async (t) => {
  for (const { name, prepare } of quickEnds) {
    await t.test(name, async (t) => {
      const { desktop, program, tray, origin } = await startWithAPress(t);
      // Opened once the row is drawn: until then the button is not there.
      await waitFor(async () => {
        await desktop.click(origin[0] + TODAYS_NOTES[0], origin[1] + TODAYS_NOTES[1]);
        const shot = await desktop.screenshot('editor');
        const seen = await desktop.pixel(shot, origin[0] + BARE_CARD[0], origin[1] + BARE_CARD[1]);
        return seen.join() !== CARD.join();
      }, { timeout: 30000, interval: 1000, what: 'the note editor' });

      const note = 'slept well, long walk';
      const end = await prepare(desktop, program, tray);
      await desktop.type(note);
      await sleep(100);
      await end();
      await waitFor(() => !program.alive(), { timeout: 20000, what: 'the program to end' });
      assert.equal(program.exitCode, 0, `ended by ${program.signal}: ${program.stderr}`);
      const { stdout } = await run('sqlite3', ['-readonly', journalPath(desktop), 'SELECT note FROM mood_entries']);
      assert.equal(stdout.trim(), note);
    });
  }
});
