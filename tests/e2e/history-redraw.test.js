// The history over a real journal of months, in Chromium at the window's own size: only the days
// in and near the view are drawn, yet scrolling shows every day once, in order, each where a
// drawing of all of them would put it; a key press or the note editor's close rewrites only the
// day that changed, and what is drawn then equals what a fresh page draws from the same journal.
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
const waitForDrawn = (selector) => page.waitForFunction((s) => document.querySelector(s) !== null, selector);

// Tags every drawn day element with a property of its own (nothing that shows in the markup) and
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

/**
 * Scrolls the history from top to bottom a part of its height at a time and records every day
 * element seen in view: its text and its place in the scrolled content (y; x for grid columns).
 * Also answers whether every step had its whole view covered by drawn lines.
 */
async function walkHistory(selector, above = null) {
  await page.mouse.move(0, 0); // a hovered grid cell grows
  return page.evaluate(async ([s, a]) => {
    const history = document.getElementById('history');
    // A cell left by the pointer shrinks back over a few frames; on a loaded machine the first
    // step could see it mid-way and count it at a place of its own.
    await Promise.all(document.getAnimations().filter((t) => t instanceof CSSTransition).map((t) => t.finished.catch(() => {})));
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const seen = new Map();
    const gaps = [];
    const drawnCounts = [];
    for (let top = 0; ; top += Math.round(history.clientHeight * 0.7)) {
      history.scrollTop = top;
      await frame();
      const box = history.getBoundingClientRect();
      const days = [...history.querySelectorAll(s)];
      drawnCounts.push(days.length);
      let lowest = box.top + 8; // below the padding, and below the grid's header row
      for (const element of a ? history.querySelectorAll(a) : []) lowest = Math.max(lowest, element.getBoundingClientRect().bottom);
      for (const day of days) {
        const r = day.getBoundingClientRect();
        if (r.bottom <= box.top || r.top >= box.bottom) continue;
        const y = Math.round((r.top - box.top + history.scrollTop) * 10) / 10;
        const x = Math.round(r.left - box.left);
        const key = `${y}|${x}`;
        if (seen.has(key) && seen.get(key).text !== day.textContent) return { error: `two days at ${key}` };
        seen.set(key, { y, x, text: day.textContent, height: r.height });
        if (r.top > lowest + 4.5) gaps.push([top, lowest, r.top]);
        lowest = Math.max(lowest, r.bottom);
      }
      if (lowest < Math.min(box.bottom, box.top + history.scrollHeight - history.scrollTop) - 8.5) gaps.push([top, lowest, 'end']);
      if (history.scrollTop + history.clientHeight >= history.scrollHeight) break;
    }
    history.scrollTop = 0;
    const days = [...seen.values()].sort((a, b) => a.y - b.y || a.x - b.x);
    return { days, gaps, scrollHeight: history.scrollHeight, maxDrawn: Math.max(...drawnCounts) };
  }, [selector, above]);
}

// The texts the list and the grid give day `back` days before today, in the page's locale.
function expectedTexts(back) {
  return page.evaluate((n) => {
    const now = new Date();
    const list = [];
    const cells = [];
    for (let i = 0; i <= n; i += 1) {
      const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() - i);
      const monthDay = new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric' }).format(d);
      list.push(new Intl.DateTimeFormat(undefined, { weekday: 'short' }).format(d) + monthDay + (i === 0 ? ' ·' : ''));
      cells.push(new Intl.DateTimeFormat(undefined, { day: '2-digit', month: 'short' }).format(d));
    }
    return { list, cells, oldestWeekday: (new Date(now.getFullYear(), now.getMonth(), now.getDate() - n).getDay() + 6) % 7 };
  }, back);
}

async function press(label) {
  await page.dispatchEvent(`.key[aria-label="Log mood: ${label}"]`, 'pointerdown');
}

const historyMarkup = () => page.$eval('#history', (el) => `${el.className}|${el.scrollHeight}|${el.innerHTML}`);

async function freshMarkup(selector) {
  await page.reload();
  await waitForDrawn(selector);
  return historyMarkup();
}

before(async () => {
  host = await startHost({ env: { QUELTO_DB_URL: `sqlite:${DB}` } });
  page = await host.openPage('main', { viewport: { width: 350, height: 366 } });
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
  await waitForDrawn('#history .day');
});

after(async () => {
  await host?.stop();
});

test('the list draws a few rows, and scrolling shows every day once, in order, in its own place', async () => {
  const { list } = await expectedTexts(DAYS);
  const walk = await walkHistory('#history .day');
  assert.equal(walk.error, undefined);
  assert.deepEqual(walk.gaps, [], 'every view is covered by rows');
  assert.ok(walk.maxDrawn < 60, `drawn rows: ${walk.maxDrawn}`);
  assert.equal(walk.days.length, DAYS + 1);
  walk.days.forEach((day, index) => assert.ok(day.text.startsWith(list[index]), `row ${index}: ${day.text}`));
  // One pitch from row to row, and a scroll height that ends below the oldest row.
  const [first, second] = walk.days;
  const pitch = second.y - first.y;
  walk.days.forEach((day, index) => assert.ok(Math.abs(day.y - (first.y + index * pitch)) < 0.6, `row ${index} at ${day.y}`));
  const last = walk.days.at(-1);
  assert.ok(Math.abs(walk.scrollHeight - (last.y + last.height + 8)) < 1, `${walk.scrollHeight} vs ${last.y}`);

  // A row drawn only after scrolling opens its own day: the oldest.
  await page.$eval('#history', (el) => {
    el.scrollTop = el.scrollHeight;
  });
  await page.waitForFunction((t) => [...document.querySelectorAll('#history .day')].at(-1)?.textContent.startsWith(t), list.at(-1));
  await page.locator('#history .day-notes-btn').last().click();
  await page.locator('#note-modal-overlay').waitFor();
  const oldest = await page.evaluate((n) => {
    const now = new Date();
    const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() - n);
    return d.toLocaleDateString(undefined, { month: 'long', day: 'numeric', year: 'numeric' });
  }, DAYS);
  assert.ok((await page.textContent('.note-modal-title')).includes(oldest));
  await page.keyboard.press('Escape');
  await page.locator('#note-modal-overlay').waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.getElementById('history').scrollTop === 0);
});

test('the grid draws a few weeks, and scrolling shows every day once under its weekday', async () => {
  const { cells, oldestWeekday } = await expectedTexts(DAYS);
  await page.selectOption('#view-mode-select', 'grid');
  const selector = '.history-grid .grid-cell:not(.pad)';
  await waitForDrawn(selector);
  const walk = await walkHistory('.history-grid .grid-cell', '.grid-header');
  assert.equal(walk.error, undefined);
  assert.deepEqual(walk.gaps, [], 'every view is covered by weeks');
  assert.ok(walk.maxDrawn < 7 * 30, `drawn cells: ${walk.maxDrawn}`);
  const pads = walk.days.filter((d) => d.text === '');
  assert.equal(pads.length, oldestWeekday);
  const days = walk.days.filter((d) => d.text !== '');
  assert.equal(days.length, DAYS + 1);
  const columns = [...new Set(walk.days.map((d) => d.x))].sort((a, b) => a - b);
  const lines = [...new Set(walk.days.map((d) => d.y))].sort((a, b) => a - b);
  const pitch = lines[1] - lines[0];
  days.forEach((day, index) => {
    const slot = oldestWeekday + index;
    assert.ok(day.text.endsWith(cells[DAYS - index]), `cell ${index}: ${day.text}`);
    assert.equal(day.x, columns[slot % 7], `cell ${index} column`);
    assert.ok(Math.abs(day.y - (lines[0] + Math.floor(slot / 7) * pitch)) < 0.6, `cell ${index} at ${day.y}`);
  });
  await page.selectOption('#view-mode-select', 'list');
  await waitForDrawn('#history .day');
});

test('in the list, a press and a note rewrite only their own day, and the list equals a fresh one', async () => {
  await watchDays('#history .day');
  await press('Excellent');
  await waitForStatus('Today was: Excellent😄');
  // The status line shows the stored mood at once; the list follows with the history's read.
  await page.waitForFunction(() => document.querySelector('#history .day-label')?.textContent === 'Excellent');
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
  assert.equal(await freshMarkup('#history .day'), patched);
});

test("in the grid, a press shows in today's cell; after a refresh the grid is back at the oldest week", async () => {
  await page.selectOption('#view-mode-select', 'grid');
  await waitForDrawn('.history-grid .grid-cell');
  const top = await historyMarkup();
  // Today's cell is far below the oldest weeks: scrolled to, it takes the pressed mood.
  await page.$eval('#history', (el) => {
    el.scrollTop = el.scrollHeight;
  });
  await waitForDrawn('.grid-cell.today');
  await press('Terrible');
  await waitForStatus('Today was: Terrible😖');
  // The refresh that follows the read scrolls back to the oldest week.
  await page.waitForFunction(() => document.getElementById('history').scrollTop === 0);
  assert.equal(await page.$$eval('.grid-cell.today', (els) => els.length), 0, "today's cell is out of view again");
  await page.$eval('#history', (el) => {
    el.scrollTop = el.scrollHeight;
  });
  await waitForDrawn('.grid-cell.today.has-entry');
  assert.equal(
    await page.$eval('.grid-cell.today', (el) => [el.className, el.textContent].join('|')),
    `grid-cell today has-entry|😖${await page.textContent('.grid-cell.today .grid-cell-date')}`,
  );
  await page.$eval('#history', (el) => {
    el.scrollTop = 0;
  });
  await waitForDrawn('.grid-header + .grid-cell'); // the oldest week again, no spacer above it
  const grid = await historyMarkup();
  assert.equal(grid.replace(/😖|😄/g, ''), top.replace(/😖|😄/g, ''), 'the oldest weeks are drawn as before');

  // The list comes back brought up to date, and both views equal fresh drawings.
  await page.selectOption('#view-mode-select', 'list');
  await page.waitForFunction(() => document.querySelector('#history .day-label')?.textContent === 'Terrible');
  const list = await historyMarkup();
  assert.equal(await freshMarkup('#history .day'), list);
  await page.selectOption('#view-mode-select', 'grid');
  await waitForDrawn('.history-grid .grid-cell');
  assert.equal(await historyMarkup(), grid);
  assert.equal(await statusText(), 'Today was: Terrible😖');
});

// Every statement the page sends from now on, in order (its bridge posts to the test host).
function recordStatements() {
  const sent = [];
  const listener = (request) => {
    if (!request.url().endsWith('/__zizo/invoke')) return;
    const { cmd, args } = JSON.parse(request.postData());
    if (cmd.startsWith('plugin:sql|')) sent.push(args.query);
  };
  page.on('request', listener);
  return () => sent.splice(0);
}

test('a view switch reads nothing; a press reads its own day alone; the journal keeps its migrations', async () => {
  await page.selectOption('#view-mode-select', 'list');
  await page.reload();
  await waitForDrawn('#history .day');
  const sentStatements = recordStatements();
  // The record sees what the page sends.
  await page.evaluate(() => globalThis.__ZIZO_POST__(JSON.stringify({ key: globalThis.__ZIZO_META__.key, cmd: 'plugin:sql|select', args: { db: 'sqlite:e2e-redraw.db', query: 'SELECT 1', values: [] } })));
  assert.deepEqual(await sentStatements(), ['SELECT 1']);
  await page.selectOption('#view-mode-select', 'grid');
  await waitForDrawn('.history-grid .grid-cell');
  await page.selectOption('#view-mode-select', 'list');
  await waitForDrawn('#history .day');
  assert.deepEqual(await sentStatements(), []);

  await press('Good');
  await waitForStatus('Today was: Good🙂');
  await page.waitForFunction(() => document.querySelector('#history .day-label')?.textContent === 'Good');
  const sent = await sentStatements();
  // The write (an INSERT after it on the day's first press), then the day's own row with the
  // newest id, which tells whether another program added a row.
  assert.match(sent[0], /^UPDATE mood_entries SET mood = \$1 WHERE id = \(SELECT id FROM mood_entries WHERE local_date = \$2/);
  assert.match(sent.at(-1), /^SELECT id, mood, note, local_date, created_at, \(SELECT max\(id\) FROM mood_entries\) FROM mood_entries WHERE local_date = \$1 ORDER BY/);
  assert.ok(sent.length <= 3 && !sent.some((q) => q.includes('ORDER BY local_date')), sent.join('\n'));
  // What the press drew is what a whole read draws.
  const list = await historyMarkup();
  assert.equal(await freshMarkup('#history .day'), list);

  // A row another program added is drawn at the next press: its id tells the page to read all.
  sqlite(`INSERT INTO mood_entries (mood, local_date) VALUES (5, date('now', 'localtime', '-${DAYS + 3} days'));`);
  await press('Bad');
  await page.waitForFunction((n) => document.getElementById('history').scrollHeight > n, await page.$eval('#history', (el) => el.scrollHeight));
  assert.equal(await historyMarkup(), await freshMarkup('#history .day'));

  // The index is the journal's, outside the migrations an older release checks.
  assert.equal(sqlite("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'mood_entries';").trim(), 'mood_entries_day');
  assert.equal(sqlite('SELECT group_concat(version) FROM schema_migrations;').trim(), '1,2,3');
});
