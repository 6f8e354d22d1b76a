// The journal's history in Chromium through the test host, over a real journal file: the list
// and grid views, adding a mood for a past day, the note editor's saves and the CSV export.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { bridgeMarker, startHost, waitFor } from './lib/host.js';

const DB = 'e2e-journal.db';

/** The local date key of the day `back` calendar days before today. */
function dayKey(back) {
  const d = new Date();
  d.setHours(0, 0, 0, 0);
  d.setDate(d.getDate() - back);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}
const midnight = (back) => {
  const [y, m, d] = dayKey(back).split('-').map(Number);
  return new Date(y, m - 1, d);
};

const NOTE_SAVE_DELAY_MS = 400; // the editor's save after the last keystroke
const QUOTED_NOTE = 'He said "hi", then\nleft';

let host;
let page;
let sqlCalls; // every SQL statement the page sent, in order

const dbPath = () => path.join(host.configDir, DB);
function sqlite(sql) {
  return execFileSync('sqlite3', ['-json', '-cmd', '.timeout 5000', dbPath(), sql], { encoding: 'utf8' });
}
const rowsOf = (key) => {
  const out = sqlite(`SELECT id, mood, note FROM mood_entries WHERE local_date = '${key}' ORDER BY created_at`);
  return out.trim() ? JSON.parse(out) : [];
};
const noteUpdates = () => sqlCalls.filter((c) => c.query.startsWith('UPDATE mood_entries SET note'));
const listRow = (back) => page.locator('#history .day').nth(back);
const overlay = () => page.locator('#note-modal-overlay');

before(async () => {
  host = await startHost({ env: { QUELTO_DB_URL: `sqlite:${DB}` } });
  page = await host.openPage('main');
  await page.waitForFunction(() => document.getElementById('today-status').textContent !== '');
  // An older journal: a day with two entries (the later one wins), a day without a note, and a
  // row another program wrote with no date and no time, which is in no day.
  sqlite(`INSERT INTO mood_entries (mood, note, local_date, created_at) VALUES
    (2, NULL, '${dayKey(6)}', '2001-01-01T10:00:00.000Z'),
    (1, 'replaced', '${dayKey(4)}', '2001-01-02T10:00:00.000Z'),
    (5, '${QUOTED_NOTE.replaceAll("'", "''")}', '${dayKey(4)}', '2001-01-02T11:00:00.000Z'),
    (3, 'no time', NULL, 'garbage')`);
  sqlCalls = [];
  page.on('request', (r) => {
    if (!r.url().endsWith('/__zizo/invoke')) return;
    const { cmd, args } = JSON.parse(r.postData());
    if (cmd === 'plugin:sql|execute' || cmd === 'plugin:sql|select') sqlCalls.push({ at: Date.now(), ...args });
  });
  await page.reload();
  await page.waitForFunction(() => document.querySelectorAll('#history .day').length === 7);
});

after(async () => {
  await host?.stop();
});

test('the list shows every day back to the oldest; ADD MOOD on a past day stores Okay and opens the editor', async () => {
  const rows = await page.$$eval('#history .day', (els) =>
    els.map((el) => [
      el.className,
      el.querySelector('.day-emoji').textContent,
      el.querySelector('.day-label').textContent,
      el.querySelector('.day-notes-btn').textContent,
    ]),
  );
  assert.deepEqual(rows, [
    ['day empty', '', '', 'ADD MOOD'],
    ['day empty', '', '', 'ADD MOOD'],
    ['day empty', '', '', 'ADD MOOD'],
    ['day empty', '', '', 'ADD MOOD'],
    ['day has-entry', '😄', 'Excellent', 'NOTES'],
    ['day empty', '', '', 'ADD MOOD'],
    ['day has-entry', '😕', 'Bad', 'ADD NOTES'],
  ]);
  assert.match(await listRow(0).locator('.day-date-num').textContent(), / ·$/);

  await listRow(2).locator('.day-notes-btn').click();
  await overlay().waitFor();
  // Stored before the editor opened, with no note.
  assert.deepEqual(rowsOf(dayKey(2)).map(({ mood, note }) => ({ mood, note })), [{ mood: 3, note: null }]);
  const date = midnight(2);
  const title = `${date.toLocaleDateString('en-US', { weekday: 'long' })}, ${date.toLocaleDateString('en-US', {
    month: 'long',
    day: 'numeric',
    year: 'numeric',
  })}`;
  assert.equal(await page.textContent('.note-modal-title'), title);
  assert.equal(await page.getAttribute('.note-modal-mood-btn.selected', 'aria-label'), 'Set mood: Okay');
  assert.equal(await page.evaluate(() => document.activeElement.className), 'note-modal-textarea');
});

test('a note is saved 400 ms after the last keystroke, and a close saves only what is pending', async () => {
  const [{ id }] = rowsOf(dayKey(2));
  const before = noteUpdates().length;
  const keys = [];
  for (const k of 'Nice day') {
    keys.push(Date.now()); // the keystroke's input event comes after this moment
    await page.keyboard.type(k);
  }
  await page.locator('.note-modal-saved.visible').waitFor();
  await waitFor(() => noteUpdates().at(-1)?.values[0] === 'Nice day', { message: 'the whole note saved' });
  // Keys come faster than 400 ms apart, so one save; on a machine so loaded that one came later,
  // the text up to it was saved after its own pause, and never before one.
  const saves = noteUpdates().slice(before);
  assert.deepEqual(saves.at(-1).values, ['Nice day', id]);
  for (const save of saves) {
    const lastKey = keys.filter((t) => t < save.at).at(-1);
    assert.ok(save.at - lastKey >= 400, `"${save.values[0]}" saved ${save.at - lastKey} ms after its last keystroke`);
  }
  assert.equal(await page.textContent('.note-modal-count'), '8/1200');

  await page.click('.note-modal-close');
  await overlay().waitFor({ state: 'detached' });
  await waitFor(async () => (await listRow(2).locator('.day-notes-btn').textContent()) === 'NOTES', {
    message: 'the row redrawn with its note',
  });
  const typed = noteUpdates().length;
  assert.equal(typed, before + saves.length, 'the close had nothing left to save');

  // Typing and closing at once: one save, at the close, with the whole text.
  await listRow(2).locator('.day-notes-btn').click();
  await overlay().waitFor();
  await page.keyboard.press('End');
  // One input event for the text, so that no pause of a loaded machine falls inside it.
  await page.keyboard.insertText(', more');
  await page.keyboard.press('Escape');
  await overlay().waitFor({ state: 'detached' });
  // A save the typing's timer would still make goes out before a marker sent past its delay.
  await bridgeMarker(page, { after: NOTE_SAVE_DELAY_MS });
  assert.deepEqual(noteUpdates().slice(typed).map((c) => c.values), [['Nice day, more', id]]);
  assert.deepEqual(rowsOf(dayKey(2)).map((r) => r.note), ['Nice day, more']);
});

test('a mood picked in the editor is stored at once', async () => {
  await listRow(6).locator('.day-notes-btn').click();
  await overlay().waitFor();
  await page.click('.note-modal-mood-btn[aria-label="Set mood: Good"]');
  await page.locator('.note-modal-saved.visible').waitFor();
  assert.deepEqual(rowsOf(dayKey(6)).map((r) => r.mood), [4]);
  // A click inside the box keeps the editor, and so do a selection dragged from the text out onto
  // the dimmed area and a press there released inside the box; a click on the dimmed area closes.
  await page.click('.note-modal-title');
  const text = await page.locator('.note-modal-textarea').boundingBox();
  const drags = [
    [[text.x + 10, text.y + 10], [20, 200]],
    [[20, 200], [text.x + 10, text.y + 10]],
  ];
  // A close by the pointer begins with a call to the window (whether the keys typed before it are
  // all in): none goes out before a marker sent after the drags.
  const calls = [];
  const record = (r) => {
    if (r.url().endsWith('/__zizo/invoke')) calls.push(JSON.parse(r.postData()).cmd);
  };
  page.on('request', record);
  try {
    for (const [[fromX, fromY], [toX, toY]] of drags) {
      await page.mouse.move(fromX, fromY);
      await page.mouse.down();
      await page.mouse.move(toX, toY, { steps: 5 });
      await page.mouse.up();
    }
    const marker = await bridgeMarker(page);
    assert.deepEqual(calls.filter((cmd) => cmd !== marker && !cmd.startsWith('plugin:sql|')), []);
  } finally {
    page.off('request', record);
  }
  assert.equal(await overlay().count(), 1);
  await page.mouse.click(20, 200); // beside the box, clear of the rounded corners
  await overlay().waitFor({ state: 'detached' });
  await waitFor(async () => (await listRow(6).locator('.day-label').textContent()) === 'Good', { message: 'Good shown' });
});

test('the grid view runs Monday to Sunday from the oldest week down to today, and its cells open the editor', async () => {
  await page.selectOption('#view-mode-select', 'grid');
  await page.locator('#history.grid-mode .history-grid').waitFor();
  const headers = await page.$$eval('.grid-header', (els) => els.map((e) => e.textContent));
  assert.deepEqual(headers, ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun']);
  const cells = await page.$$eval('.history-grid .grid-cell', (els) =>
    els.map((el) => ({ cls: el.className, emoji: el.querySelector('.grid-cell-emoji')?.textContent ?? null })),
  );
  const pads = (midnight(6).getDay() + 6) % 7;
  assert.equal(cells.length, pads + 7);
  assert.ok(cells.slice(0, pads).every((c) => c.cls === 'grid-cell pad'));
  // Oldest first: six days back to today.
  assert.deepEqual(
    cells.slice(pads).map((c) => [c.cls, c.emoji]),
    [
      ['grid-cell has-entry', '🙂'],
      ['grid-cell', ''],
      ['grid-cell has-entry', '😄'],
      ['grid-cell', ''],
      ['grid-cell has-entry', '😐'],
      ['grid-cell', ''],
      ['grid-cell today', ''],
    ],
  );
  assert.equal(await page.evaluate(() => localStorage.getItem('tamsel:view-mode')), 'grid');
  // The next start of the page shows the grid from the stored key, its select saying so.
  await page.reload();
  await page.locator('#history.grid-mode .history-grid').waitFor();
  assert.equal(await page.inputValue('#view-mode-select'), 'grid');
  await waitFor(async () => (await page.locator('.history-grid .grid-cell.has-entry').count()) === 3, {
    message: 'the grid drawn again with its three days',
  });

  // An empty day's cell adds Okay for that day and opens the editor on it.
  await page.locator('.history-grid .grid-cell').nth(pads + 5).click();
  await overlay().waitFor();
  assert.deepEqual(rowsOf(dayKey(1)).map(({ mood, note }) => ({ mood, note })), [{ mood: 3, note: null }]);
  await page.keyboard.press('Escape');
  await overlay().waitFor({ state: 'detached' });
  await waitFor(async () => (await page.locator('.history-grid .grid-cell.has-entry').count()) === 4, {
    message: 'the new day tinted',
  });

  await page.selectOption('#view-mode-select', 'list');
  await page.waitForFunction(() => document.querySelectorAll('#history .day').length === 7);
});

test('the export writes every day\'s latest entry, oldest first, to the chosen file', async () => {
  const out = path.join(host.home, 'export.csv');
  await host.control('save-answer', { path: out });
  await page.click('#export-btn');
  await waitFor(() => fs.existsSync(out), { message: 'the export file' });
  const expected =
    '\ufeffDate,Zizo,Notes\n' +
    `${dayKey(6)},4. Good,""\n` +
    `${dayKey(4)},5. Excellent,"He said ""hi"", then\nleft"\n` +
    `${dayKey(2)},3. Okay,"Nice day, more"\n` +
    `${dayKey(1)},3. Okay,""`;
  await waitFor(() => fs.readFileSync(out, 'utf8') === expected, { message: 'the whole file' });
  const bytes = fs.readFileSync(out);
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  assert.equal(bytes.includes(0x0d), false);
  assert.notEqual(bytes.at(-1), 0x0a);
  const requests = await host.control('save-requests');
  assert.equal(requests.length, 1);
  assert.equal(requests[0].default_path, `mood-export-${dayKey(0)}.csv`);
  assert.deepEqual(requests[0].filters, [{ name: 'CSV', extensions: ['csv'] }]);
});
