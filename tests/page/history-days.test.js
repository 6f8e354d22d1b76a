// The slots the history's list and grid draw their days in step by calendar date; checked in
// zones with 23- and 25-hour days, a 30-minute shift (Lord Howe) and a skipped local midnight
// (Sao Paulo, 2018).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { inEachZone, keysBetween } from './lib/zones.js';

if (inEachZone(import.meta.url)) {
  await import('./lib/fake-bridge.js');
  const { daySlots, dayOfKey, slotKey } = await import('../../page/src/journal/days.js');
  const { dayMap } = await import('../../page/src/journal/store.js');
  const days = (...keys) => new Map(keys.map((key, id) => [key, { id, mood: 3, local_date: key }]));
  // The list's rows, today first, as the view asks for them line by line.
  const listKeys = (journal, now) => {
    const slots = daySlots(journal, 'list', now);
    assert.equal(slotKey(slots, slots.lines), null, 'nothing after the last line');
    return Array.from({ length: slots.lines }, (_, line) => slotKey(slots, line));
  };
  // The grid's weeks, oldest first: "pad" for a padding slot, month-day for a day.
  const gridWeeks = (journal, now) => {
    const slots = daySlots(journal, 'grid', now);
    return Array.from({ length: slots.lines }, (_, line) => {
      const week = [];
      for (let slot = line * slots.perLine; slot < (line + 1) * slots.perLine; slot += 1) {
        const key = slotKey(slots, slot);
        if (key !== null) week.push(key);
        else if (slot < slots.lead) week.push('pad');
      }
      return week;
    });
  };
  const dayKeys = (weeks) => weeks.flat().filter((cell) => cell !== 'pad');

  test('the list runs from today back to the oldest day, one key per calendar day', () => {
    const cases = [
      // [now (local wall time), stored keys, expected from, to]
      [[2026, 5, 10, 9], [], '2026-06-10', '2026-06-10'],
      [[2026, 5, 10, 9], ['2026-06-07'], '2026-06-10', '2026-06-07'],
      [[2026, 5, 10, 0, 0, 1], ['2026-06-09', '2026-05-30'], '2026-06-10', '2026-05-30'],
      [[2026, 5, 10, 23, 59, 59], ['2026-06-12', '2026-06-11'], '2026-06-10', '2026-06-10'],
      [[2026, 2, 31, 8], ['2026-03-20', '2026-03-31'], '2026-03-31', '2026-03-20'], // spring forward
      [[2026, 10, 3, 8], ['2026-10-20'], '2026-11-03', '2026-10-20'], // fall back
      [[2026, 2, 31, 0, 30], ['2026-03-20'], '2026-03-31', '2026-03-20'], // 23 hours back from 00:30
      [[2026, 10, 3, 23, 30], ['2026-10-20'], '2026-11-03', '2026-10-20'], // 25 hours back from 23:30
      [[2026, 3, 7, 12], ['2026-04-01'], '2026-04-07', '2026-04-01'], // Lord Howe back
      [[2026, 9, 6, 12], ['2026-09-30'], '2026-10-06', '2026-09-30'], // Lord Howe forward
      [[2018, 10, 6, 12], ['2018-11-01'], '2018-11-06', '2018-11-01'], // Sao Paulo: no midnight
      [[2026, 0, 2, 12], ['2025-12-28'], '2026-01-02', '2025-12-28'],
    ];
    for (const [wall, keys, from, to] of cases) {
      assert.deepEqual(listKeys(days(...keys), new Date(...wall)), keysBetween(from, to), `${wall} ${keys}`);
    }
  });

  test("a day's date is that day, also where its midnight does not exist", () => {
    for (const key of ['2026-03-29', '2026-03-08', '2026-10-04', '2018-11-04', '2024-02-29']) {
      const date = dayOfKey(key);
      const [y, m, d] = key.split('-').map(Number);
      assert.deepEqual([date.getFullYear(), date.getMonth() + 1, date.getDate()], [y, m, d]);
    }
  });

  test('grid weeks run Monday to Sunday, padded in front, ending at today', () => {
    const pads = (count) => Array(count).fill('pad');
    const cases = [
      // [now (local wall time), stored keys, expected weeks (month-day)]
      // Oldest day a Monday, today a Wednesday: no padding, the last week ends on Wednesday.
      [[2026, 2, 11, 15], ['2026-03-02'], [
        ['03-02', '03-03', '03-04', '03-05', '03-06', '03-07', '03-08'],
        ['03-09', '03-10', '03-11'],
      ]],
      // Oldest day a Sunday: six padding slots; today a Sunday (spring forward in Europe): full.
      [[2026, 2, 29, 23, 30], ['2026-03-22'], [
        [...pads(6), '03-22'],
        ['03-23', '03-24', '03-25', '03-26', '03-27', '03-28', '03-29'],
      ]],
      // Empty journal on a Thursday: padding up to today's column, today alone.
      [[2026, 9, 1, 8], [], [[...pads(3), '10-01']]],
      // Oldest day the Sunday whose midnight Sao Paulo skipped.
      [[2018, 10, 12, 12], ['2018-11-04'], [
        [...pads(6), '11-04'],
        ['11-05', '11-06', '11-07', '11-08', '11-09', '11-10', '11-11'],
        ['11-12'],
      ]],
      // Over the fall back in New York and Berlin, oldest day a Saturday.
      [[2026, 10, 3, 8], ['2026-10-31'], [
        [...pads(5), '10-31', '11-01'],
        ['11-02', '11-03'],
      ]],
    ];
    for (const [wall, keys, weeks] of cases) {
      const shape = gridWeeks(days(...keys), new Date(...wall)).map((w) => w.map((c) => (c === 'pad' ? c : c.slice(5))));
      assert.deepEqual(shape, weeks, `${wall} ${keys}`);
    }
  });

  test('every grid week starts on Monday across the year, the days in order', () => {
    const weeks = gridWeeks(days('2025-10-15', '2026-01-01'), new Date(2026, 3, 20, 10));
    assert.deepEqual(dayKeys(weeks), keysBetween('2025-10-15', '2026-04-20'));
    for (const week of weeks.slice(1)) assert.equal(dayOfKey(week[0]).getDay(), 1, week[0]);
    for (const week of weeks) assert.ok(week.length <= 7);
    assert.deepEqual(weeks[0].slice(0, 3), ['pad', 'pad', '2025-10-15']); // a Wednesday
  });

  test('local_date values that are not date keys are left out of both views', () => {
    const now = new Date(2026, 5, 10, 9);
    const cases = [
      // [local_date values of the stored rows, expected oldest day]
      [[''], '2026-06-10'],
      [['1', '2026-06-08'], '2026-06-08'],
      [['01/05/2026', '2026-06-07'], '2026-06-07'],
      [[5, 20260101, '2026-06-09'], '2026-06-09'],
      [['0000-01-01', '0999-12-31', '2026-6-1', '2026-13-01', ' 2026-06-01'], '2026-06-10'],
      [['2026-06-05', 'not a day', '2026-06-08'], '2026-06-05'],
    ];
    for (const [dates, oldest] of cases) {
      const rows = dates.map((local_date, id) => ({ id, mood: 3, note: null, local_date, created_at: '2026-06-01 10:00:00' }));
      const journal = dayMap(rows);
      assert.deepEqual(listKeys(journal, now), keysBetween('2026-06-10', oldest), JSON.stringify(dates));
      assert.deepEqual(dayKeys(gridWeeks(journal, now)), keysBetween(oldest, '2026-06-10'), JSON.stringify(dates));
    }
  });
}
