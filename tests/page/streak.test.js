// The streak counts calendar days, so it is checked in several time zones, including days that
// are 23 or 25 hours long and a zone whose clocks once skipped local midnight.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const ZONES = [
  'UTC',
  'America/New_York',
  'Europe/Berlin',
  'Australia/Lord_Howe',
  'Pacific/Kiritimati',
  'America/Sao_Paulo',
];

// [name, now (local wall time), keys with an entry, expected streak]
const CASES = [
  ['today, yesterday and three days ago', [2026, 5, 10, 9], ['2026-06-10', '2026-06-09', '2026-06-07'], 2],
  ['yesterday and the day before, not today', [2026, 5, 10, 9], ['2026-06-09', '2026-06-08'], 0],
  ['empty journal', [2026, 5, 10, 9], [], 0],
  ['later days play no part', [2026, 5, 10, 9], ['2026-06-12', '2026-06-11', '2026-06-10'], 1],
  ['last second of the day', [2026, 5, 10, 23, 59, 59], ['2026-06-10', '2026-06-09'], 2],
  ['first second of the day', [2026, 5, 10, 0, 0, 0], ['2026-06-10', '2026-06-09'], 2],
  ['across a month and a year', [2026, 0, 1, 12], ['2026-01-01', '2025-12-31', '2025-12-30'], 3],
  ['across spring forward (US, EU)', [2026, 2, 31, 8], ['2026-03-31', '2026-03-30', '2026-03-29', '2026-03-28', '2026-03-27', '2026-03-26', '2026-03-25', '2026-03-24', '2026-03-23', '2026-03-22', '2026-03-21', '2026-03-20', '2026-03-19', '2026-03-18', '2026-03-17', '2026-03-16', '2026-03-15', '2026-03-14', '2026-03-13', '2026-03-12', '2026-03-11', '2026-03-10', '2026-03-09', '2026-03-08', '2026-03-07'], 25],
  ['across fall back (US, EU)', [2026, 10, 2, 8], ['2026-11-02', '2026-11-01', '2026-10-31', '2026-10-30', '2026-10-29', '2026-10-28', '2026-10-27', '2026-10-26', '2026-10-25', '2026-10-24'], 10],
  ['across a skipped local midnight', [2018, 10, 5, 12], ['2018-11-05', '2018-11-04', '2018-11-03', '2018-11-02'], 4],
];

async function runCasesHere() {
  await import('./lib/no-bridge.js');
  const { countStreak } = await import('../../page/src/journal/streak.js');
  const failures = [];
  for (const [name, wall, keys, expected] of CASES) {
    const now = new Date(...wall);
    const dayMap = new Map(keys.map((key, id) => [key, { id, mood: 3, local_date: key }]));
    const got = countStreak(dayMap, now);
    if (got !== expected) failures.push(`${name}: got ${got}, expected ${expected}`);
  }
  if (failures.length) {
    console.error(failures.join('\n'));
    process.exitCode = 1;
  }
}

if (process.env.STREAK_TEST_CHILD) {
  await runCasesHere();
} else {
  for (const zone of ZONES) {
    test(`streak count in ${zone}`, () => {
      const child = spawnSync(process.execPath, [fileURLToPath(import.meta.url)], {
        env: { ...process.env, TZ: zone, STREAK_TEST_CHILD: '1' },
        encoding: 'utf8',
      });
      assert.equal(child.status, 0, child.stderr);
    });
  }
}
