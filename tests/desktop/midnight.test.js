// The real window across local midnight, under a clock moved by libfaketime: left shown, it
// stops calling yesterday today at midnight; hidden and shown again on a later day, it draws that
// day at once. The streak's flame shows it: it burns while today has a mood, and is gone once the
// day has none.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import { startDesktop, waitFor } from './lib/desktop.js';
import { BADGE_BOX, block, clickKey, defaultPlace, flamePixels, journalRows } from './lib/page.js';

const FAKETIME = '/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1';
const ZONE = 'Etc/GMT-2'; // two hours ahead of UTC: a day key taken in UTC would be caught
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Longer than the program may go on reading its clock file as it was.
const CLOCK_READ_MS = 3000;

test('the window draws the new day at midnight, and when shown again on a later day', { skip: !existsSync(FAKETIME) && 'libfaketime is not installed' }, async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  // The program's clock runs at the real pace from a moment this file names; changing the file
  // moves it (libfaketime reads it again once a whole second has passed since it last did, so up
  // to two seconds later). Timers keep the real clock, as after a suspend.
  const clock = path.join(desktop.root, 'faketime');
  const setClock = async (local) => {
    const offset = Math.round((Date.parse(`${local}+02:00`) - Date.now()) / 1000);
    await writeFile(clock, `${offset >= 0 ? '+' : ''}${offset}\n`);
  };
  await setClock('2027-03-10T12:00:00');
  const program = desktop.launch({
    env: {
      TZ: ZONE,
      LD_PRELOAD: FAKETIME,
      FAKETIME_TIMESTAMP_FILE: clock,
      FAKETIME_CACHE_DURATION: '1',
      FAKETIME_DONT_FAKE_MONOTONIC: '1',
    },
  });
  const windowId = await desktop.waitForWindow({ pid: program.pid });
  const origin = defaultPlace(desktop);
  const badge = { ...BADGE_BOX, x: origin[0] + BADGE_BOX.x, y: origin[1] };
  const flame = async () => flamePixels(await block(desktop, badge));
  const toggle = async (state) => {
    await desktop.key('alt+space');
    await waitFor(async () => (await desktop.mapState(windowId)) === state, { timeout: 10000, what: `the window ${state}` });
  };
  const pressGood = async (day) => {
    await waitFor(async () => {
      if ((await journalRows(desktop)).some(([, date]) => date === day)) return true;
      await clickKey(desktop, origin, 3);
      return false;
    }, { timeout: 30000, interval: 1000, what: () => `a row for ${day} (program said: ${program.stderr})` });
  };

  await pressGood('2027-03-10');
  await waitFor(async () => (await flame()) > 40, { timeout: 20000, what: 'the flame of a day with a mood' });

  // Shown again some seconds before midnight: still today, and the flame burns on until midnight.
  await toggle('IsUnMapped');
  await setClock('2027-03-10T23:59:40');
  await sleep(CLOCK_READ_MS);
  await toggle('IsViewable');
  await sleep(1000);
  assert.ok((await flame()) > 40, 'the flame went out before midnight');
  await waitFor(async () => (await flame()) < 10, { timeout: 30000, interval: 500, what: 'the flame out after midnight' });

  // A mood for the new day: two days in a row.
  await pressGood('2027-03-11');
  await waitFor(async () => (await flame()) > 40, { timeout: 20000, what: 'the flame of two days' });

  // Hidden, and shown again two days later (as after a night's suspend): no timer is due, the
  // showing itself draws the new day.
  await toggle('IsUnMapped');
  await setClock('2027-03-13T08:00:00');
  await sleep(CLOCK_READ_MS);
  await toggle('IsViewable');
  await waitFor(async () => (await flame()) < 10, { timeout: 20000, interval: 250, what: 'the flame out on the window shown' });
  assert.deepEqual(await journalRows(desktop), [[4, '2027-03-10'], [4, '2027-03-11']]);
  assert.ok(program.alive(), program.stderr);
});
