// The store's statements against sqlite3 itself, on a journal full of ties: the latest-per-day
// read and the day's-latest lookup give, byte for byte, the rows that the journal's earlier
// statements gave on a journal without the day index (the window function over every row), and
// the earlier statements give them too on a journal with it, as an older release runs them. The
// plans show the index at work: no scan of the table, no sort.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

await import('./lib/fake-bridge.js');
const { STATEMENTS } = await import('../../page/src/journal/store.js');

const ROW = 'id, mood, note, local_date, created_at';
const OLD_LATEST_PER_DAY = `SELECT ${ROW} FROM (SELECT ${ROW}, ROW_NUMBER() OVER (PARTITION BY local_date ORDER BY created_at DESC) AS rn FROM mood_entries) WHERE rn = 1 ORDER BY local_date DESC`;
const OLD_DAYS_LATEST = `SELECT ${ROW} FROM mood_entries WHERE local_date = $1 ORDER BY created_at DESC LIMIT 1`;
// The table as the journal's three migrations leave it.
const TABLE = `CREATE TABLE mood_entries (id INTEGER PRIMARY KEY AUTOINCREMENT, mood INTEGER NOT NULL CHECK (mood BETWEEN 1 AND 5), created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')), note TEXT, local_date TEXT);`;

const quote = (value) => (value === null ? 'NULL' : typeof value === 'number' ? String(value) : `'${value.replaceAll("'", "''")}'`);
// sqlite3's own quoting of each value, one line a row: what compares byte for byte.
const run = (file, sql) => execFileSync('sqlite3', ['-batch', '-cmd', '.mode quote', file], { input: sql, encoding: 'utf8' });
const bind = (statement, values) => values.reduce((text, value, i) => text.replaceAll(`$${i + 1}`, quote(value)), statement);

// Rows stored in a shuffled order, so that ids run neither with nor against created_at: a few
// times per day, many of them shared by several rows; the same moment written with a blank and
// without its fraction; undated rows; keys that are no date; notes null, empty and set.
function fixture() {
  let seed = 46;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return seed % n;
  };
  const keys = [...Array.from({ length: 30 }, (_, n) => `2026-0${1 + (n % 3)}-${String(10 + n).slice(-2)}`), null, '', '1'];
  const times = ['09:15:00.000Z', '09:15:00.000Z', '21:00:00.000Z', '21:00:00.001Z'];
  const rows = [];
  for (let i = 0; i < 600; i += 1) {
    const key = keys[random(keys.length)];
    const day = key && key.length === 10 ? key : '2025-12-31';
    const time = times[random(times.length)];
    const created = random(7) === 0 ? `${day} ${time.slice(0, 8)}` : `${day}T${time}`;
    const note = [null, null, '', `note ${i}`][random(4)];
    rows.push([1 + random(5), created, note, key]);
  }
  return rows.map((r) => `INSERT INTO mood_entries (mood, created_at, note, local_date) VALUES (${r.map(quote).join(', ')});`).join('\n');
}

test('the reads give the earlier statements\' rows on a journal of ties, with the index and without', (t) => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'zizo-statements-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const plain = path.join(dir, 'plain.db');
  const indexed = path.join(dir, 'indexed.db');
  const rows = fixture();
  run(plain, `${TABLE}\n${rows}`);
  run(indexed, `${TABLE}\n${rows}\n${STATEMENTS.dayIndex};`);
  // Made twice, as every load makes it: the second time changes nothing.
  run(indexed, `${STATEMENTS.dayIndex};`);

  const want = run(plain, OLD_LATEST_PER_DAY);
  assert.ok(want.split('\n').length > 30, want);
  assert.equal(run(indexed, STATEMENTS.latestPerDay), want);
  assert.equal(run(indexed, OLD_LATEST_PER_DAY), want);

  for (const key of run(plain, 'SELECT DISTINCT local_date FROM mood_entries WHERE local_date IS NOT NULL').trim().split('\n').map((q) => q.slice(1, -1))) {
    const day = run(plain, bind(OLD_DAYS_LATEST, [key]));
    assert.equal(run(indexed, bind(STATEMENTS.daysLatestRow, [key])), day, key);
    assert.equal(run(indexed, bind(OLD_DAYS_LATEST, [key])), day, key);
  }

  // The press changes the row that the reads show for its day.
  const key = '2026-01-10';
  run(indexed, bind(STATEMENTS.setDaysLatestMood, [5, key]).replace(/$/, ';'));
  run(plain, bind(`UPDATE mood_entries SET mood = $1 WHERE id = (SELECT id FROM mood_entries WHERE local_date = $2 ORDER BY created_at DESC LIMIT 1);`, [5, key]));
  assert.equal(run(indexed, STATEMENTS.latestPerDay), run(plain, OLD_LATEST_PER_DAY));
});

test('the reads and the press go through the day index, with no scan and no sort', (t) => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'zizo-plans-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'journal.db');
  run(file, `${TABLE}\n${fixture()}\n${STATEMENTS.dayIndex};\nANALYZE;`);
  const plan = (statement) => execFileSync('sqlite3', ['-batch', file, `EXPLAIN QUERY PLAN ${statement}`], { encoding: 'utf8' });
  for (const statement of [STATEMENTS.latestPerDay, bind(STATEMENTS.daysLatestRow, ['2026-01-10']), bind(STATEMENTS.daysLatestRowAndNewestId, ['2026-01-10']), bind(STATEMENTS.setDaysLatestMood, [5, '2026-01-10'])]) {
    const steps = plan(statement);
    assert.doesNotMatch(steps, /TEMP B-TREE/, steps);
    assert.doesNotMatch(steps, /SCAN mood_entries\s*$/m, steps);
    assert.match(steps, /mood_entries_day/, steps);
  }
});
