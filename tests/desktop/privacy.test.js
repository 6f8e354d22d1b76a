// The real program's files: under Debian's default file-creation mask its folder and everything
// it writes there are the user's alone; a journal that the user keeps behind a link is read and
// written through it; a journal that cannot be opened is named on standard error.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { lstat, mkdir, readFile, readdir, stat, symlink, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { programPath, startDesktop, waitFor } from './lib/desktop.js';
import { clickKey, dateKeyIn, defaultPlace, journalPath, journalRows } from './lib/page.js';

const run = promisify(execFile);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const mode = async (file) => ((await stat(file)).mode & 0o7777).toString(8);

/** Starts the real program with file-creation mask 022, as a login shell on Debian has it. */
function launchWithMask(desktop) {
  // The shell becomes the program: the process id stays the program's.
  return desktop.spawn('program', '/bin/sh', ['-c', 'umask 022 && exec "$0"', programPath], { loopback: true });
}

/** Presses key `index` until the journal holds `rows` rows with that key's mood last. */
async function pressUntilStored(desktop, program, index, file = journalPath(desktop)) {
  const [left, top] = defaultPlace(desktop);
  let attempt = 0;
  await waitFor(async () => {
    const { stdout } = await run('sqlite3', ['-readonly', file, 'SELECT mood FROM mood_entries ORDER BY id DESC LIMIT 1'])
      .catch(() => ({ stdout: '' }));
    if (stdout.trim() === String(index + 1)) return true;
    // A few pixels apart each time: a synced move to where the pointer already is never ends.
    attempt += 1;
    await clickKey(desktop, [left + (attempt % 2) * 4, top], index);
    return false;
  }, { timeout: 60000, interval: 1000, what: () => `mood ${index + 1} stored (program said: ${program.stderr})` });
}

test('a first start under umask 022 makes the folder and every file in it private', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const program = launchWithMask(desktop);
  const windowId = await desktop.waitForWindow({ pid: program.pid });
  await pressUntilStored(desktop, program, 3);
  await desktop.exec('xdotool', ['windowmove', '--sync', String(windowId), '300', '200']);

  const dir = path.join(desktop.home, '.config', 'com.tamsel.app');
  const files = ['moods.db', 'moods.db-wal', 'moods.db-shm', 'autostart-settings.json', 'window-state.json'];
  await waitFor(() => stat(path.join(dir, 'window-state.json')).then(() => true, () => false),
    { timeout: 10000, what: 'the window place saved' });
  assert.equal(await mode(dir), '700');
  assert.deepEqual(
    await Promise.all(files.map(async (name) => [name, await mode(path.join(dir, name))])),
    files.map((name) => [name, '600']),
  );
  // The login entry is an ordinary desktop file in the user's autostart folder.
  assert.equal(await mode(path.join(desktop.home, '.config', 'autostart', 'com.tamsel.app.desktop')), '644');
  assert.ok(program.alive(), program.stderr);
});

test('a journal behind a link is read and written through it', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const dir = path.join(desktop.home, '.config', 'com.tamsel.app');
  const synced = path.join(desktop.root, 'Sync', 'moods.db');
  await mkdir(dir, { recursive: true });
  await mkdir(path.dirname(synced));
  // Earlier today a first release's journal stored "Bad" (a table of its first schema).
  const today = dateKeyIn(Intl.DateTimeFormat().resolvedOptions().timeZone);
  await run('sqlite3', [synced,
    'CREATE TABLE mood_entries (id INTEGER PRIMARY KEY AUTOINCREMENT, mood INTEGER NOT NULL CHECK (mood BETWEEN 1 AND 5), ' +
    "created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))); INSERT INTO mood_entries (mood) VALUES (2);"]);
  await symlink(synced, journalPath(desktop));

  const program = desktop.launch();
  await desktop.waitForWindow({ pid: program.pid });
  // The page read the journal where the link leads: it migrated it and gave the old row its day.
  // (A press before that would find no row of today's date and add one.)
  await waitFor(async () => {
    const { stdout } = await run('sqlite3', ['-readonly', synced, 'SELECT local_date FROM mood_entries'])
      .catch(() => ({ stdout: '' }));
    return stdout.trim() === today;
  }, { timeout: 60000, interval: 200, what: () => `the old row dated (program said: ${program.stderr})` });
  await pressUntilStored(desktop, program, 4, synced);
  // Today's row found and changed, not a second one added.
  const { stdout } = await run('sqlite3', ['-readonly', '-separator', '|', synced,
    'SELECT mood, local_date FROM mood_entries; SELECT count(*) FROM schema_migrations']);
  assert.deepEqual(stdout.trim().split('\n'), [`5|${today}`, '3']);
  assert.ok((await lstat(journalPath(desktop))).isSymbolicLink());
  assert.doesNotMatch(program.stderr, /failed to open the database/);
});

test('a journal that cannot be opened is named on standard error and left as it was', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const journal = journalPath(desktop);
  await mkdir(path.dirname(journal), { recursive: true });
  const text = 'my diary, in plain text\n'.repeat(200);
  await writeFile(journal, text);

  const program = desktop.launch();
  await desktop.waitForWindow({ pid: program.pid });
  await waitFor(() => program.stderr.includes('failed to open the database'), {
    timeout: 60000,
    what: () => `the line on standard error (program said: ${program.stderr})`,
  });
  const lines = program.stderr.split('\n').filter((l) => l.includes('failed to open the database'));
  assert.deepEqual(lines, [`failed to open the database ${journal}: error returned from database: (code: 26) file is not a database`]);
  // A press changes nothing.
  await clickKey(desktop, defaultPlace(desktop), 2);
  assert.equal(await readFile(journal, 'utf8'), text);
  assert.deepEqual(await journalRows(desktop), []);
  assert.ok(program.alive(), program.stderr);
});

test('without a runtime folder, the README\'s removal line takes away everything the program wrote', async (t) => {
  const desktop = await startDesktop({ trayWatcher: true });
  t.after(() => desktop.stop());
  // As under su or ssh: no XDG_RUNTIME_DIR, so the tray's icon goes below the cache folder.
  const program = desktop.launch({ env: { XDG_RUNTIME_DIR: undefined } });
  await desktop.waitForWindow({ pid: program.pid });
  const item = await desktop.waitForTrayItem('main');
  const themes = await desktop.trayText(item, 'IconThemePath');
  assert.equal(themes, path.join(desktop.home, '.cache', 'com.tamsel.app', 'tray', 'icons'));
  assert.equal(await mode(path.dirname(themes)), '700');
  await pressUntilStored(desktop, program, 2);
  await desktop.clickTrayMenuItem(item, 'Quit Quelto Zizo Rerired');
  await waitFor(() => !program.alive(), { timeout: 20000, what: 'the program to quit' });

  const ours = async () => (await readdir(desktop.home, { recursive: true })).filter((p) => /tamsel/.test(p));
  // One folder of the program's in each base folder.
  assert.deepEqual((await readdir(path.join(desktop.home, '.cache'))).filter((n) => /tamsel/.test(n)), ['com.tamsel.app']);
  assert.ok((await ours()).length > 0);
  // The hand removal, as the README gives it.
  const readme = await readFile(path.join(root, 'README.md'), 'utf8');
  const line = readme.match(/^rm -rf ~\/\.config\/com\.tamsel\.app[^`]*/m)?.[0];
  assert.ok(line, 'the README has no removal line');
  await run('sh', ['-c', line], { env: { ...process.env, HOME: desktop.home } });
  assert.deepEqual(await ours(), []);
});
