// The user's writes land in a real journal file, through the test host: a press made while
// start-up dates the rows of an older journal, and a press and a note made on a full disk.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { startHost, waitFor } from './lib/host.js';

const FIXTURE = fileURLToPath(new URL('../fixtures/journal/before-local-date.sql', import.meta.url));
const sqlite = (file, sql) =>
  execFileSync('sqlite3', ['-json', '-cmd', '.timeout 5000', file], { input: sql, encoding: 'utf8' });
const rowsOf = (file, sql) => {
  const out = sqlite(file, sql);
  return out.trim() ? JSON.parse(out) : [];
};
const key = (page, label) => page.locator(`.key[aria-label="Log mood: ${label}"]`);
const statusText = (page) => page.$eval('#today-status', (el) => el.textContent);
const todayKey = (page) =>
  page.evaluate(() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  });

test('presses made while start-up dates an older journal\'s rows leave today one row', async (t) => {
  const host = await startHost({ env: { QUELTO_DB_URL: 'sqlite:moods.db' } });
  t.after(() => host.stop());
  const journal = path.join(host.configDir, 'moods.db');
  fs.mkdirSync(host.configDir, { recursive: true, mode: 0o700 });
  // Years of undated days, then today's row, the last to get its date.
  sqlite(journal, `${fs.readFileSync(FIXTURE, 'utf8')}
    WITH RECURSIVE d(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM d WHERE n < 200)
    INSERT INTO mood_entries (mood, note, created_at)
      SELECT 1 + n % 5, NULL, strftime('%Y-%m-%dT12:00:00.000Z', 'now', '-' || (n + 1) || ' days') FROM d;
    INSERT INTO mood_entries (mood, note) VALUES (3, 'this morning');`);

  const page = await host.openPage('main');
  const dated = []; // when the page sent each of its repair's statements
  page.on('request', (r) => {
    if (r.url().endsWith('/__zizo/invoke') && r.postData().includes('SET local_date')) dated.push(Date.now());
  });
  // Three presses in the first second, the last one "Excellent".
  const pressed = await page.evaluate(async () => {
    const press = (label) =>
      document.querySelector(`.key[aria-label="Log mood: ${label}"]`).dispatchEvent(new PointerEvent('pointerdown'));
    const at = [];
    for (const label of ['Good', 'Bad', 'Excellent']) {
      at.push(Date.now());
      press(label);
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
    return at;
  });
  await waitFor(async () => (await statusText(page)) === 'Today was: Excellent😄', { timeout: 20000, message: 'Excellent' });
  await waitFor(() => rowsOf(journal, 'SELECT id FROM mood_entries WHERE local_date IS NULL').length === 0,
    { timeout: 20000, message: 'every row dated' });
  assert.ok(pressed[0] < dated.at(-1), 'the first press came after the repair');
  const today = await todayKey(page);
  assert.deepEqual(rowsOf(journal, `SELECT id, mood, note FROM mood_entries WHERE local_date = '${today}'`),
    [{ id: 201, mood: 5, note: 'this morning' }]);
});

test('on a full disk a press and a note wait until there is space, and are then stored; the status line waits with them', async (t) => {
  if (process.getuid?.() !== 0) {
    t.skip('mounting a small file system for the configuration folder needs root');
    return;
  }
  const config = fs.mkdtempSync(path.join(os.tmpdir(), 'zizo-full-'));
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=1m,mode=0700', 'tmpfs', config], { stdio: 'pipe' });
  } catch (error) {
    fs.rmSync(config, { recursive: true, force: true });
    t.skip(`this machine cannot mount a small file system: ${String(error.stderr ?? error).trim()}`);
    return;
  }
  let host;
  t.after(async () => {
    await host?.stop();
    // Detached at once should anything still hold it.
    execFileSync('umount', ['--lazy', config]);
    fs.rmSync(config, { recursive: true, force: true });
  });
  host = await startHost({ env: { XDG_CONFIG_HOME: config, QUELTO_DB_URL: 'sqlite:moods.db' } });
  const journal = path.join(config, 'com.tamsel.app', 'moods.db');
  const page = await host.openPage('main');
  await waitFor(async () => (await statusText(page)) === 'How was your day?', { timeout: 20000, message: 'first refresh' });
  await key(page, 'Good').dispatchEvent('pointerdown');
  await waitFor(async () => (await statusText(page)) === 'Today was: Good🙂', { message: 'Good stored' });
  await page.locator('#history .day-notes-btn').first().click();
  await page.locator('#note-modal-overlay').waitFor();

  // Fills the file system to its last byte, the journal's log emptied first: a write that fits in
  // log pages already written needs no new space, and found room on the "full" disk after two or
  // three tries. Each failed save fills it again, for what a failed write gives back.
  const filler = path.join(config, 'filler');
  let full = true;
  const fill = () => {
    const fd = fs.openSync(filler, 'a');
    try {
      for (const size of [65536, 1]) {
        try {
          for (;;) fs.writeSync(fd, Buffer.alloc(size));
        } catch (error) {
          if (error.code !== 'ENOSPC') throw error;
        }
      }
    } finally {
      fs.closeSync(fd);
    }
  };
  sqlite(journal, 'PRAGMA wal_checkpoint(TRUNCATE);');
  fill();

  // The note's save fails on the full disk and is tried again every moment; the press waits its
  // turn behind it. Two failed tries after the press: the press and its status line waited.
  let failedSaves = 0;
  page.on('requestfinished', async (r) => {
    if (!r.url().endsWith('/__zizo/invoke') || !r.postData().includes('SET note')) return;
    const body = await (await r.response())?.text().catch(() => '');
    if (!body?.startsWith('{"error"')) return;
    failedSaves += 1;
    if (full) fill();
  });
  await page.keyboard.insertText('written on a full disk');
  await page.click('.note-modal-close');
  await key(page, 'Bad').dispatchEvent('pointerdown');
  const pressedAt = failedSaves;
  await waitFor(() => failedSaves >= pressedAt + 2, { timeout: 60000, message: 'two failed saves after the press' });
  assert.equal(await statusText(page), 'Today was: Good🙂');
  assert.deepEqual(rowsOf(journal, 'SELECT mood, note FROM mood_entries'), [{ mood: 4, note: null }]);

  full = false;
  fs.unlinkSync(filler);
  await page.locator('#note-modal-overlay').waitFor({ state: 'detached', timeout: 10000 });
  await waitFor(async () => (await statusText(page)) === 'Today was: Bad😕', { timeout: 10000, message: 'Bad stored' });
  assert.deepEqual(rowsOf(journal, 'SELECT mood, note FROM mood_entries'), [{ mood: 2, note: 'written on a full disk' }]);
  const failures = host.consoleMessages(page).map((m) => m.text).filter((text) => /^failed to (log mood|fetch mood history)/.test(text));
  assert.deepEqual(failures, []);
});
