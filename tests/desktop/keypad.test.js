// A press on a key of the real window records today's mood in the journal file, in the local
// time zone; a press on another key the same day replaces it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startDesktop, waitFor } from './lib/desktop.js';
import { CARD, clickKey, dateKeyIn, defaultPlace, journalPath, journalRows, keyCentre } from './lib/page.js';

// A zone whose date differs from the UTC date right now, so a UTC date key would be caught.
const zone = new Date().getUTCHours() < 12 ? 'Etc/GMT+12' : 'Etc/GMT-14';

test('a pressed key stores its mood as today\'s entry', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const program = desktop.launch({ env: { TZ: zone } });
  await desktop.waitForWindow({ pid: program.pid });
  const origin = defaultPlace(desktop);
  const today = dateKeyIn(zone);
  assert.notEqual(today, dateKeyIn('UTC'));

  // Pressed again until the page is ready; "Good" is the fourth key, mood 4.
  await waitFor(async () => {
    const rows = await journalRows(desktop);
    if (rows.length > 0) return true;
    await clickKey(desktop, origin, 3);
    return false;
  }, { timeout: 30000, interval: 1000, what: () => `a journal row (program said: ${program.stderr})` });
  assert.deepEqual(await journalRows(desktop), [[4, today]]);

  // "Terrible", the first key, the same day: the day keeps one row, now with mood 1.
  await clickKey(desktop, origin, 0);
  await waitFor(async () => (await journalRows(desktop))[0]?.[0] === 1, { timeout: 10000, what: 'mood 1' });
  assert.deepEqual(await journalRows(desktop), [[1, today]]);
  assert.ok(program.alive(), program.stderr);
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

test('a fast burst of presses ends with the last one, and a press during another program\'s lock is stored after it', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const program = desktop.launch();
  await desktop.waitForWindow({ pid: program.pid });
  const origin = defaultPlace(desktop);
  const today = dateKeyIn(Intl.DateTimeFormat().resolvedOptions().timeZone);
  await waitFor(async () => {
    if ((await journalRows(desktop)).length > 0) return true;
    await clickKey(desktop, origin, 3);
    return false;
  }, { timeout: 30000, interval: 1000, what: () => `a journal row (program said: ${program.stderr})` });

  // Forty presses as fast as xdotool makes them, across the keys, "Okay" last.
  const burst = [];
  for (let i = 0; i < 40; i++) {
    const [x, y] = keyCentre(i === 39 ? 2 : (i * 3) % 5);
    burst.push('mousemove', String(origin[0] + x), String(origin[1] + y), 'click', '1');
  }
  await desktop.exec('xdotool', burst);
  let rows;
  const rowsAre = (expected) => async () => String((rows = await journalRows(desktop))) === String(expected);
  await waitFor(rowsAre([[3, today]]), { timeout: 20000, what: () => `the last press's mood 3 (rows ${rows})` });

  // Another program holds the journal for 15 s, longer than a statement may wait for it.
  const holder = desktop.spawn('sqlite3', 'sqlite3', [journalPath(desktop)], { stdio: ['pipe', 'pipe', 'pipe'] });
  holder.proc.stdin.write("BEGIN EXCLUSIVE; INSERT INTO mood_entries (mood, local_date) VALUES (5, '1999-01-01'); SELECT 'held';\n");
  await waitFor(() => holder.stdout.includes('held'), { timeout: 10000, what: () => `the lock (${holder.stderr})` });
  const held = Date.now();
  await clickKey(desktop, origin, 1);
  await sleep(15000 - (Date.now() - held));
  holder.proc.stdin.end('ROLLBACK;\n');
  await waitFor(rowsAre([[2, today]]), { timeout: 20000, what: () => `the press made in the lock, mood 2 (rows ${rows})` });
  assert.ok(program.alive(), program.stderr);
});

// The colour emoji font draws the faces yellow; a text font's outline emoji is black on the
// key's dark accent colour, which never comes near this.
const isEmojiYellow = ([r, g, b]) => r > 200 && g > 140 && b < 120;

test('every key\'s emoji is drawn in colour', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const program = desktop.launch();
  await desktop.waitForWindow({ pid: program.pid });
  const [left, top] = defaultPlace(desktop);
  await desktop.waitForPixel(left + 60, top + 20, CARD, { timeout: 60000 });
  // The card paints before the keys' glyphs: screenshots until every key shows its face.
  let counts = [];
  await waitFor(async () => {
    const shot = await desktop.screenshot('emoji');
    counts = [];
    for (let index = 0; index < 5; index += 1) {
      const [x, y] = keyCentre(index);
      const block = await desktop.pixels(shot, left + x - 12, top + y - 12, 24, 24);
      counts.push(block.filter(isEmojiYellow).length);
    }
    return counts.every((yellow) => yellow > 40);
  }, { timeout: 20000, interval: 500, what: () => `colour emoji on every key (yellow pixels of 576: ${counts})` });
});
