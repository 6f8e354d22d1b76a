// The refresh's day map, kept from one answer to the next, is at every step the map that the
// store's day map rule builds from the same rows afresh.
import { test } from 'node:test';
import assert from 'node:assert/strict';

await import('./lib/fake-bridge.js');
const { latestDayMap } = await import('../../page/src/journal/latest-days.js');
const { dayMap } = await import('../../page/src/journal/store.js');

const COLUMNS = ['id', 'mood', 'note', 'local_date', 'created_at'];
const asObjects = (rows) => rows.map((row) => Object.fromEntries(COLUMNS.map((c, i) => [c, row[i]])));
// A day's latest row: `n` days before 2026-03-07 (newest first, as the read orders them).
const day = (n, mood = 1 + (n % 5), note = null, id = 1000 + n) => {
  const key = new Date(Date.UTC(2026, 2, 7 - n)).toISOString().slice(0, 10);
  return [id, mood, note, key, `${key}T09:15:00.000Z`];
};
const journal = (days) => Array.from({ length: days }, (_, n) => day(n));
const sorted = (map) => [...map.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));

test('each answer gives the day map of its own rows, whatever came before', () => {
  const tenYears = journal(3650);
  const undated = [7, 2, 'from another program', null, '2026-03-07T23:30:00.000Z'];
  const top = [day(-1, 2), day(0, 5, 'a note')];
  const gap = [...top, ...tenYears.slice(1, 1800), ...tenYears.slice(1801)];
  const steps = [
    ['a first answer', tenYears],
    ['the same again', tenYears],
    ["today's mood changed", [day(0, 5), ...tenYears.slice(1)]],
    ["today's note changed", [day(0, 5, 'a note'), ...tenYears.slice(1)]],
    ['a new day on top', [...top, ...tenYears.slice(1)]],
    ['a past day gone from the middle', gap],
    ['the gap filled again', [...top, ...tenYears.slice(1, 1800), day(1800, 3, null, 9), ...tenYears.slice(1801)]],
    ['the top day gone', [top[1], ...tenYears.slice(1, 1800), day(1800, 3, null, 9), ...tenYears.slice(1801)]],
    ['an undated row, whose day a dated row may hold', [...tenYears.slice(0, 5), undated]],
    ['the undated row gone', tenYears.slice(0, 5)],
    ['another journal altogether', journal(200).map((row) => [row[0] + 1, ...row.slice(1)])],
    ['empty', []],
    ['ten years again', tenYears],
  ];
  for (const [name, rows] of steps) {
    const got = latestDayMap(rows);
    assert.deepEqual(sorted(got), sorted(dayMap(asObjects(rows))), name);
  }
});
