// Runs a test file once per time zone: the parent spawns itself with TZ set, the child runs the
// file's tests in that zone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

export const ZONES = ['UTC', 'America/New_York', 'Europe/Berlin', 'Australia/Lord_Howe', 'America/Sao_Paulo'];

/** True in the child; in the parent registers one test per zone that runs the child. */
export function inEachZone(fileUrl) {
  if (process.env.ZIZO_TEST_ZONE) return true;
  for (const zone of ZONES) {
    test(`in ${zone}`, () => {
      const child = spawnSync(process.execPath, [fileURLToPath(fileUrl)], {
        env: { ...process.env, TZ: zone, ZIZO_TEST_ZONE: zone },
        encoding: 'utf8',
        timeout: 120000, // a walk over the calendar that never ends fails the zone, not the run
      });
      assert.equal(child.status, 0, `${child.stdout}\n${child.stderr}`);
    });
  }
  return false;
}

/** The keys from `from` to `to` inclusive, counted in UTC so the local zone plays no part. */
export function keysBetween(from, to) {
  const keys = [];
  const step = from <= to ? 1 : -1;
  let t = Date.parse(`${from}T00:00:00Z`);
  for (;;) {
    const key = new Date(t).toISOString().slice(0, 10);
    keys.push(key);
    if (key === to) return keys;
    t += step * 86400000;
  }
}
