// The streak badge in the real window with a history long enough to scroll: the flame flickers
// on screen, and the list, which scrolls on the page's own thread and is drawn into the page,
// moves under the wheel, holds still in every frame while the flame goes on, and comes back as
// it was.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { startDesktop, waitFor } from './lib/desktop.js';
import { CARD, WINDOW_WIDTH, defaultPlace, journalPath } from './lib/page.js';

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const DAYS = 60;
// The flame with its glow, over the history button's upper right corner, and the list's rows
// (window coordinates).
const BADGE_BOX = { x: 310, y: 0, width: WINDOW_WIDTH - 310, height: 40 };
const LIST_BOX = { x: 24, y: 180, width: 300, height: 130 };

/** The raw RGB bytes of a block of the screen, as a string. */
async function block(desktop, { x, y, width, height }) {
  const shot = await desktop.screenshot('block');
  const { stdout } = await run('convert', [shot, '-crop', `${width}x${height}+${x}+${y}`, '-depth', '8', 'rgb:-'], {
    encoding: 'buffer',
    maxBuffer: 1 << 24,
  });
  assert.equal(stdout.length, width * height * 3);
  return stdout.toString('latin1');
}

const flamePixels = (text) => {
  let red = 0;
  for (let i = 0; i < text.length; i += 3) {
    const [r, g, b] = [text.charCodeAt(i), text.charCodeAt(i + 1), text.charCodeAt(i + 2)];
    if (r > 180 && g < 130 && b < 110) red += 1;
  }
  return red;
};

/** Waits for a block to hold still, then checks that frames over a second all show it. */
async function steady(desktop, box, what) {
  let last = '';
  const settled = await waitFor(async () => {
    const now = await block(desktop, box);
    const same = now === last;
    last = now;
    return same && now;
  }, { timeout: 20000, interval: 300, what: `${what}: the list to hold still` });
  for (let i = 0; i < 6; i++) {
    await sleep(170);
    assert.ok((await block(desktop, box)) === settled, `${what}: frame ${i + 1} differs from the settled list`);
  }
  return settled;
}

test('with a history that scrolls, the flame flickers and the list scrolls and redraws whole', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const journal = journalPath(desktop);

  // The program's first start makes the journal; today and the days before go in while it is down.
  const first = desktop.launch();
  await waitFor(() => existsSync(journal), { timeout: 30000, what: () => `the journal (program said: ${first.stderr})` });
  await sleep(1500);
  await first.stop();
  await run('sqlite3', [journal, `
    WITH RECURSIVE d(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM d WHERE n < ${DAYS})
    INSERT INTO mood_entries (mood, created_at, note, local_date)
    SELECT 1 + n % 5, date('now', 'localtime', '-' || n || ' days') || 'T09:15:00.000Z', NULL,
           date('now', 'localtime', '-' || n || ' days')
    FROM d;`]);

  const program = desktop.launch();
  await desktop.waitForWindow({ pid: program.pid });
  const [left, top] = defaultPlace(desktop);
  await desktop.waitForPixel(left + 60, top + 20, CARD, { timeout: 60000 });
  const onScreen = (box) => ({ ...box, x: left + box.x, y: top + box.y });
  const badge = onScreen(BADGE_BOX);
  const list = onScreen(LIST_BOX);
  await waitFor(async () => flamePixels(await block(desktop, badge)) > 40, {
    timeout: 30000,
    what: 'the flame on the history button',
  });
  const looks = new Set();
  for (let i = 0; i < 12; i++) {
    looks.add(await block(desktop, badge));
    await sleep(120);
  }
  assert.ok(looks.size >= 3, `the flame shows ${looks.size} different pictures in 12 frames`);

  const atTop = await steady(desktop, list, 'at the top');
  const wheel = async (button) => {
    await desktop.exec('xdotool', ['mousemove', '--sync', String(list.x + 150), String(list.y + 60)]);
    await desktop.exec('xdotool', ['click', '--repeat', '3', '--delay', '80', button]);
    await desktop.exec('xdotool', ['mousemove', '--sync', '5', '5']);
  };
  await wheel('5');
  const scrolled = await steady(desktop, list, 'scrolled down');
  assert.notEqual(scrolled, atTop, 'the wheel did not move the list');
  await wheel('4');
  await waitFor(async () => (await block(desktop, list)) === atTop, {
    timeout: 10000,
    what: 'the list back at the top as it was',
  });
  assert.ok(program.alive(), program.stderr);
});
