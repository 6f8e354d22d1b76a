// The program killed outright (SIGKILL) during a burst of key presses: every row the page was told
// is stored is in the journal file, and the file passes SQLite's integrity check.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';

import { startHost, waitFor } from './lib/host.js';

const DB = 'fault-kill.db';
const PRESSES = 60;

const sqlite = (file, sql) => execFileSync('sqlite3', ['-json', file, sql], { encoding: 'utf8' }).trim();

test('rows the page saw stored survive a SIGKILL mid-burst and the journal opens clean', async () => {
  const host = await startHost({ env: { QUELTO_DB_URL: `sqlite:${DB}` } });
  try {
    const page = await host.openPage('main');
    await waitFor(async () => (await page.$eval('#today-status', (el) => el.textContent)) === 'How was your day?', {
      message: 'first refresh',
    });
    // Every insert the bridge acknowledged, as the page received the answer.
    await page.evaluate(() => {
      window.__stored = [];
      const plainFetch = window.fetch.bind(window);
      window.fetch = async (url, init) => {
        const response = await plainFetch(url, init);
        if (String(url).endsWith('/__zizo/invoke')) {
          const request = JSON.parse(init.body);
          if (request.cmd === 'plugin:sql|execute' && request.args.query.startsWith('INSERT INTO mood_entries')) {
            const answer = await response.clone().json();
            if (Object.hasOwn(answer, 'ok')) window.__stored.push(request.args.values);
          }
        }
        return response;
      };
    });

    // Each press on a day of its own, so each one stores a new row.
    const keys = page.locator('.key');
    const burst = (async () => {
      for (let i = 0; i < PRESSES; i += 1) {
        await page.clock.setFixedTime(new Date(2024, 0, 1 + i, 12, 0, 0));
        await keys.nth(i % 5).dispatchEvent('pointerdown');
      }
    })().catch(() => {}); // presses after the kill may fail: that is the point
    await waitFor(async () => (await page.evaluate(() => window.__stored.length)) >= PRESSES / 4, {
      timeout: 15000,
      message: 'a quarter of the presses stored',
    });
    process.kill(host.pid, 'SIGKILL');
    const { signal } = await host.exited;
    assert.equal(signal, 'SIGKILL');
    await burst;
    const stored = await page.evaluate(() => window.__stored);
    assert.ok(stored.length < PRESSES, 'the kill came during the burst');

    const file = path.join(host.configDir, DB);
    assert.deepEqual(JSON.parse(sqlite(file, 'PRAGMA integrity_check')), [{ integrity_check: 'ok' }]);
    const rows = JSON.parse(sqlite(file, 'SELECT mood, local_date FROM mood_entries ORDER BY local_date') || '[]');
    assert.ok(rows.length >= stored.length, `${rows.length} rows in the file, ${stored.length} acknowledged`);
    const inFile = new Set(rows.map((r) => `${r.mood} ${r.local_date}`));
    for (const [mood, day] of stored) assert.ok(inFile.has(`${mood} ${day}`), `row ${mood} ${day} kept`);
    // No day twice: the burst never stored a press into another press's day.
    assert.equal(new Set(rows.map((r) => r.local_date)).size, rows.length);
  } finally {
    await host.stop();
  }
});
