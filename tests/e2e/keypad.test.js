// The keypad page in Chromium through the test host, with a real journal file: presses store
// and redraw, a day keeps one row, Escape, the panel's height rule, and a journal that fails.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { bridgeMarker, startHost, waitFor } from './lib/host.js';

const DB = 'e2e-keypad.db';

function rows(host) {
  const out = execFileSync('sqlite3', ['-json', path.join(host.configDir, DB),
    'SELECT mood, local_date, note FROM mood_entries ORDER BY id'], { encoding: 'utf8' });
  return out.trim() ? JSON.parse(out) : [];
}

const key = (page, label) => page.locator(`.key[aria-label="Log mood: ${label}"]`);
const statusText = (page) => page.$eval('#today-status', (el) => el.textContent);
const innerHeight = async (host) => {
  const w = await host.window('main');
  return w.inner_size.height / w.scale;
};

let host;
let page;

before(async () => {
  host = await startHost({ env: { QUELTO_DB_URL: `sqlite:${DB}` } });
  page = await host.openPage('main');
  await waitFor(async () => (await statusText(page)) === 'How was your day?', { message: 'first refresh' });
});

after(async () => {
  await host?.stop();
});

test('a press stores today and redraws; a second press keeps one row with the later mood', async () => {
  const today = await page.evaluate(() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  });
  await key(page, 'Good').dispatchEvent('pointerdown');
  await waitFor(async () => (await statusText(page)) === 'Today was: Good🙂', { message: 'status Good' });
  assert.equal(await key(page, 'Good').evaluate((el) => el.classList.contains('logged')), true);
  assert.deepEqual(rows(host), [{ mood: 4, local_date: today, note: null }]);
  // The status line shows the stored mood at once; the badge follows with the history's read.
  await page.waitForFunction(() => document.querySelector('.streak-badge')?.getAttribute('data-streak') === '1');

  await key(page, 'Bad').dispatchEvent('pointerdown');
  await waitFor(async () => (await statusText(page)) === 'Today was: Bad😕', { message: 'status Bad' });
  assert.deepEqual(rows(host), [{ mood: 2, local_date: today, note: null }]);
});

test('a press changes the row that the day\'s latest read finds, also among rows of one moment', async () => {
  const file = path.join(host.configDir, DB);
  const sqlite = (sql) => {
    const out = execFileSync('sqlite3', ['-json', '-cmd', '.timeout 5000', file], { input: sql, encoding: 'utf8' });
    return out.trim() ? JSON.parse(out) : [];
  };
  const today = rows(host)[0].local_date;
  // Another program's rows of today: an older one, then two of one later moment.
  sqlite(`INSERT INTO mood_entries (mood, local_date, created_at) VALUES
    (1, '${today}', '2000-01-01T00:00:00.000Z'), (1, '${today}', '2999-01-01T00:00:00.000Z'),
    (1, '${today}', '2999-01-01T00:00:00.000Z');`);
  const before = sqlite('SELECT id, mood FROM mood_entries ORDER BY id');
  const [{ id: latest }] = sqlite(
    `SELECT id FROM mood_entries WHERE local_date = '${today}' ORDER BY created_at DESC LIMIT 1`);
  await key(page, 'Excellent').dispatchEvent('pointerdown');
  await waitFor(async () => (await statusText(page)) === 'Today was: Excellent😄', { message: 'status Excellent' });
  await waitFor(() => sqlite(`SELECT mood FROM mood_entries WHERE id = ${latest}`)[0].mood === 5, { message: 'stored' });
  assert.deepEqual(sqlite('SELECT id, mood FROM mood_entries ORDER BY id'),
    before.map((row) => (row.id === latest ? { ...row, mood: 5 } : row)));
});

test("a press's history redraw comes also when the page makes no frames (its window hidden)", async () => {
  const todayLabel = (label) =>
    page.waitForFunction((l) => document.querySelector('#history .day-label')?.textContent === l, label);
  await key(page, 'Excellent').dispatchEvent('pointerdown');
  await todayLabel('Excellent');
  await page.evaluate(() => {
    globalThis.keptFrameRequest = globalThis.requestAnimationFrame;
    globalThis.requestAnimationFrame = () => 0;
  });
  try {
    await key(page, 'Terrible').dispatchEvent('pointerdown');
    await todayLabel('Terrible');
  } finally {
    await page.evaluate(() => {
      globalThis.requestAnimationFrame = globalThis.keptFrameRequest;
    });
  }
});

test('Escape closes the note editor and does nothing without one', async () => {
  // Without an editor: no call to the native side (the settings window's Escape closes its
  // window), no editor, no error, and the window stays shown.
  const calls = [];
  const record = (r) => {
    if (r.url().endsWith('/__zizo/invoke')) calls.push(JSON.parse(r.postData()).cmd);
  };
  page.on('request', record);
  try {
    await page.keyboard.press('Escape');
    const marker = await bridgeMarker(page);
    assert.deepEqual(calls, [marker]);
  } finally {
    page.off('request', record);
  }
  assert.equal(await page.locator('#note-modal-overlay').count(), 0);
  assert.deepEqual(host.consoleMessages(page).filter((m) => m.type === 'pageerror'), []);
  assert.equal((await host.window('main')).visible, true);
  await page.locator('#history .day-notes-btn').first().click();
  await page.locator('#note-modal-overlay').waitFor();
  await page.keyboard.press('Escape');
  await page.locator('#note-modal-overlay').waitFor({ state: 'detached' });
});

test('collapsing the panel sizes the window to 140 and survives a reload', async () => {
  assert.equal(await innerHeight(host), 330);
  await page.click('#history-toggle');
  await waitFor(async () => (await innerHeight(host)) === 140, { message: 'height 140' });
  await page.reload();
  await page.waitForFunction(() => document.getElementById('history-panel').classList.contains('collapsed'));
  assert.equal(await page.$eval('#app', (el) => el.classList.contains('history-collapsed')), true);
  assert.equal(await innerHeight(host), 140);
  await page.click('#history-toggle');
  await waitFor(async () => (await innerHeight(host)) === 330, { message: 'height 330' });
});

test('presses inside a drag region move the window; keys, no-drag parts and right presses do not', async () => {
  const drags = async () => (await host.window('main')).drags;
  const start = await drags();
  // The key press redraws the history; the probes below go in after that redraw.
  await key(page, 'Okay').click();
  await waitFor(async () => (await statusText(page)) === 'Today was: Okay😐', { message: 'status Okay' });
  await page.waitForFunction(() => document.querySelector('#history .day-label')?.textContent === 'Okay');
  // Presses on an element that itself carries data-drag-region are the host's to handle, so the
  // page's rule is shown on unmarked elements placed inside the regions.
  await page.evaluate(() => {
    for (const [parent, id] of [['#app', 'in-card'], ['#history', 'in-history']]) {
      const span = document.createElement('span');
      span.id = id;
      span.textContent = 'x';
      document.querySelector(parent).append(span);
    }
  });
  await page.dispatchEvent('#in-history', 'mousedown', { button: 0 });
  await page.dispatchEvent('#in-card', 'mousedown', { button: 2 });
  assert.equal(await drags(), start);
  await page.dispatchEvent('#in-card', 'mousedown', { button: 0 });
  await waitFor(async () => (await drags()) === start + 1, { message: 'one drag' });
});

test('without a journal, presses still flash and report that the database is not ready', async () => {
  const broken = await startHost({ env: { QUELTO_DB_URL: 'nosuchdriver:x' } });
  try {
    const p = await broken.openPage('main');
    await waitFor(async () => (await statusText(p)) === 'How was your day?', { message: 'refresh' });
    await key(p, 'Excellent').dispatchEvent('pointerdown');
    await p.waitForFunction(() => document.querySelector('.key:nth-child(5)').classList.contains('logged'));
    const errors = broken.consoleMessages(p).map((m) => m.text);
    assert.ok(errors.some((t) => t.startsWith('failed to load database')), errors.join('\n'));
    assert.ok(errors.includes('database not ready'), errors.join('\n'));
    assert.equal(await statusText(p), 'How was your day?');
  } finally {
    await broken.stop();
  }
});
