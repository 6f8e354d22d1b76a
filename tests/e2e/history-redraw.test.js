// A refresh of the history in Chromium over a real journal of months: a key press or the note
// editor's close rewrites only the day that changed, and what is drawn then equals what a fresh
// page draws from the same journal, in the list and in the grid.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { startHost } from './lib/host.js';

const DB = 'e2e-redraw.db';
const DAYS = 150; // days before today; today itself starts without an entry

let host;
let page;

function sqlite(sql) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', path.join(host.configDir, DB)], { input: sql, encoding: 'utf8' });
}

const statusText = () => page.textContent('#today-status');
const waitForStatus = (text) => page.waitForFunction((t) => document.getElementById('today-status').textContent === t, text);
const waitForDays = (selector, count) =>
  page.waitForFunction(([s, n]) => document.querySelectorAll(s).length === n, [selector, count]);

// Tags every day element with a property of its own (nothing that shows in the markup) and
// records every change below the history; `changedDays()` then names the tagged days that a
// change touched, and 'rebuilt' when a day element was replaced.
function watchDays(selector) {
  return page.evaluate((s) => {
    const history = document.getElementById('history');
    const days = [...history.querySelectorAll(s)];
    days.forEach((element, index) => {
      element.__day = index;
    });
    const changes = [];
    const observer = new MutationObserver((records) => changes.push(...records));
    observer.observe(history, { subtree: true, childList: true, attributes: true, characterData: true });
    globalThis.changedDays = () => {
      changes.push(...observer.takeRecords());
      observer.disconnect();
      const now = [...history.querySelectorAll(s)];
      if (now.length !== days.length || now.some((element, index) => element.__day !== index)) return 'rebuilt';
      const touched = new Set();
      for (const change of changes) {
        let node = change.target;
        while (node && node.__day === undefined) node = node.parentNode;
        touched.add(node ? node.__day : 'outside');
      }
      return [...touched].sort();
    };
  }, selector);
}

async function press(label) {
  await page.dispatchEvent(`.key[aria-label="Log mood: ${label}"]`, 'pointerdown');
}

const historyMarkup = () => page.$eval('#history', (el) => `${el.className}|${el.innerHTML}`);

async function freshMarkup(selector, count) {
  await page.reload();
  await waitForDays(selector, count);
  return historyMarkup();
}

before(async () => {
  host = await startHost({ env: { QUELTO_DB_URL: `sqlite:${DB}` } });
  page = await host.openPage('main');
  await page.waitForFunction(() => document.getElementById('today-status').textContent !== '');
  // Most days with an entry, some with a note, some with an empty one; and rows of
  // another program whose local_date is no date at all.
  sqlite(`
    WITH RECURSIVE d(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM d WHERE n < ${DAYS})
    INSERT INTO mood_entries (mood, created_at, note, local_date)
    SELECT 1 + n % 5,
           date('now', 'localtime', '-' || n || ' days') || 'T10:00:00.000Z',
           CASE WHEN n % 3 = 0 THEN 'a note' WHEN n % 7 = 0 THEN '' END,
           date('now', 'localtime', '-' || n || ' days')
    FROM d WHERE n % 4 != 1 OR n = ${DAYS};
    INSERT INTO mood_entries (mood, local_date) VALUES (2, ''), (3, '1'), (4, '01/05/2026'), (5, 5);`);
  await page.reload();
  await waitForDays('#history .day', DAYS + 1);
});

after(async () => {
  await host?.stop();
});

test('in the list, a press and a note rewrite only their own day, and the list equals a fresh one', async () => {
  await watchDays('#history .day');
  await press('Excellent');
  await waitForStatus('Today was: Excellent😄');
  assert.deepEqual(await page.evaluate(() => changedDays()), [0]);
  assert.deepEqual(
    await page.$eval('#history .day', (el) => [el.className, el.style.getPropertyValue('--accent'), el.textContent]),
    ['day has-entry', '#2d7249', `${await page.textContent('#history .day-date')}😄ExcellentADD NOTES`],
  );

  // A note written on an earlier day shows after the editor closes, in that row alone.
  const row = 2; // two days back: an entry without a note
  assert.equal(await page.locator('#history .day-notes-btn').nth(row).textContent(), 'ADD NOTES');
  await watchDays('#history .day');
  await page.locator('#history .day-notes-btn').nth(row).click();
  await page.locator('#note-modal-overlay').waitFor();
  await page.keyboard.type('later');
  await page.keyboard.press('Escape');
  await page.waitForFunction((i) => document.querySelectorAll('#history .day-notes-btn')[i].textContent === 'NOTES', row);
  assert.deepEqual(await page.evaluate(() => changedDays()), [row]);

  const patched = await historyMarkup();
  assert.equal(await freshMarkup('#history .day', DAYS + 1), patched);
});

test('in the grid, a press rewrites only today\'s cell; grid and list, switched back and forth, equal fresh ones', async () => {
  await page.selectOption('#view-mode-select', 'grid');
  const cells = '.history-grid .grid-cell:not(.pad)';
  await waitForDays(cells, DAYS + 1);
  await watchDays(cells);
  await press('Terrible');
  await waitForStatus('Today was: Terrible😖');
  assert.deepEqual(await page.evaluate(() => changedDays()), [DAYS]);
  assert.equal(
    await page.$eval('.grid-cell.today', (el) => [el.className, el.textContent].join('|')),
    `grid-cell today has-entry|😖${await page.textContent('.grid-cell.today .grid-cell-date')}`,
  );
  const grid = await historyMarkup();

  // The list kept while the grid showed comes back brought up to date.
  await page.selectOption('#view-mode-select', 'list');
  await page.waitForFunction(() => document.querySelector('#history .day-label')?.textContent === 'Terrible');
  const list = await historyMarkup();
  assert.equal(await freshMarkup('#history .day', DAYS + 1), list);
  await page.selectOption('#view-mode-select', 'grid');
  await waitForDays(cells, DAYS + 1);
  assert.equal(await historyMarkup(), grid);
  assert.equal(await statusText(), 'Today was: Terrible😖');
});
