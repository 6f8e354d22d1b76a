// The real window across a change of the system's time zone, as a traveller's desktop makes it:
// /etc/localtime pointed at another zone while the program runs (in a mount namespace of the
// program's own, over a copy of /etc). The clock, moved by libfaketime, stands where the two
// zones' dates differ: 03:00 UTC on 10 March is 19:00 on 9 March in Los Angeles. The program
// stops calling 10 March today without a press (the streak's flame goes out: 9 March has no
// mood), and the next press is stored on 9 March, leaving 10 March's mood as it was.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import { loopbackOnly, programPath, startDesktop, waitFor } from './lib/desktop.js';
import { BADGE_BOX, block, clickKey, defaultPlace, flamePixels, journalRows } from './lib/page.js';

const FAKETIME = '/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1';
const ZONES = '/usr/share/zoneinfo';
const canMount = process.getuid?.() === 0;

test('a time zone changed while the program runs moves today to that zone\'s date', {
  skip: (!existsSync(FAKETIME) && 'libfaketime is not installed') || (!canMount && 'a mount namespace over /etc needs root'),
}, async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const clock = path.join(desktop.root, 'faketime');
  const offset = Math.round((Date.parse('2027-03-10T03:00:00Z') - Date.now()) / 1000);
  await writeFile(clock, `${offset >= 0 ? '+' : ''}${offset}\n`);
  const upper = path.join(desktop.root, 'etc-upper');
  const work = path.join(desktop.root, 'etc-work');
  mkdirSync(upper);
  mkdirSync(work);
  // UTC first, whatever this machine's zone, and TZ unset, as on a desktop.
  const mountEtc = `mount -t overlay overlay -o lowerdir=/etc,upperdir=${upper},workdir=${work} /etc && ln -sfn ${ZONES}/Etc/UTC /etc/localtime && exec "$0" "$@"`;
  const env = {
    ...loopbackOnly.env,
    LD_PRELOAD: FAKETIME,
    FAKETIME_TIMESTAMP_FILE: clock,
    FAKETIME_CACHE_DURATION: '1',
    FAKETIME_DONT_FAKE_MONOTONIC: '1',
  };
  const program = desktop.spawn('program', 'unshare', ['-m', '--propagation', 'private', '--', '/bin/sh', '-c', mountEtc, ...loopbackOnly.prefix, programPath], { env });
  await desktop.waitForWindow({ pid: program.pid });
  const origin = defaultPlace(desktop);
  const badge = { ...BADGE_BOX, x: origin[0] + BADGE_BOX.x, y: origin[1] };
  const flame = async () => flamePixels(await block(desktop, badge));
  const press = async (index, day) => {
    await waitFor(async () => {
      if ((await journalRows(desktop)).some(([, date]) => date === day)) return true;
      await clickKey(desktop, origin, index);
      return false;
    }, { timeout: 30000, interval: 1000, what: () => `a row for ${day} (program said: ${program.stderr})` });
  };

  await press(3, '2027-03-10');
  await waitFor(async () => (await flame()) > 40, { timeout: 20000, what: 'the flame of a day with a mood' });

  await desktop.exec('nsenter', ['-t', String(program.pid), '-m', 'ln', '-sfn', `${ZONES}/America/Los_Angeles`, '/etc/localtime']);
  await waitFor(async () => (await flame()) < 10, { timeout: 20000, interval: 250, what: 'the flame out in the new zone' });
  await press(0, '2027-03-09');
  assert.deepEqual(await journalRows(desktop), [[4, '2027-03-10'], [1, '2027-03-09']]);
  assert.ok(program.alive(), program.stderr);
});
