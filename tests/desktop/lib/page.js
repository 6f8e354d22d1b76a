// Where the main page's parts are on screen, and what its journal holds, for desktop tests.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';

import { buildDir, programPath, startDesktop, waitFor } from './desktop.js';

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export const WINDOW_WIDTH = 350;
// The height the window is created with; the default place is computed from it.
export const CREATED_HEIGHT = 310;
export const CARD = [245, 240, 230];

/** The window's default place on a desktop: 40 px from the right edge, 100 px from the bottom. */
export const defaultPlace = (desktop) => [
  desktop.width - WINDOW_WIDTH - 40,
  desktop.height - CREATED_HEIGHT - 100,
];

// The keypad is 12 px from the window's left edge and pads its 52 px keys by 17 px with 8 px
// between them; its housing starts 48 px down (card padding and the status line) and pads the
// keys by 12 px from the top.
const KEY_SIZE = 52;
const KEY_PITCH = KEY_SIZE + 8;
const FIRST_KEY_LEFT = 12 + 17;
const KEY_TOP = 48 + 12;

/** The centre of key `index` (0 "Terrible" … 4 "Excellent"), in window coordinates. */
export const keyCentre = (index) => [FIRST_KEY_LEFT + index * KEY_PITCH + KEY_SIZE / 2, KEY_TOP + KEY_SIZE / 2];

/** Clicks key `index` of a window whose top-left corner is at `origin`. */
export const clickKey = (desktop, origin, index) => {
  const [x, y] = keyCentre(index);
  return desktop.click(origin[0] + x, origin[1] + y);
};

export const journalPath = (desktop) => path.join(desktop.home, '.config', 'com.tamsel.app', 'moods.db');

/** The journal's rows as [mood, local_date], oldest first; [] while there is no journal yet. */
export async function journalRows(desktop) {
  try {
    const { stdout } = await run('sqlite3', [
      '-readonly', '-separator', '|', journalPath(desktop), 'SELECT mood, local_date FROM mood_entries ORDER BY id',
    ]);
    return stdout.trim().split('\n').filter(Boolean).map((line) => {
      const [mood, date] = line.split('|');
      return [Number(mood), date];
    });
  } catch {
    return [];
  }
}

/** Today's date key (YYYY-MM-DD) in time zone `timeZone`. */
export function dateKeyIn(timeZone, moment = new Date()) {
  // From the parts: a locale's own order is its ICU's (en-CA gives M/D/Y with Debian's system ICU).
  const parts = new Intl.DateTimeFormat('en-US', { timeZone, year: 'numeric', month: '2-digit', day: '2-digit' })
    .formatToParts(moment);
  const part = (type) => parts.find((p) => p.type === type).value;
  return `${part('year')}-${part('month')}-${part('day')}`;
}

// The update banner is the card's first child: 13 px in from the window's edges (padding and
// border), 6 px 10 px of its own padding, its buttons at the right end, and the card's 10 px gap
// below it. Labels change the main button's width towards the left, so it is clicked and watched
// near its fixed right edge.
export const BANNER_TOP = 13;
export const BANNER_LEFT = 13;
export const BANNER_BUTTON = [296, 30];
// Where the main button's left edge can be (the widest label reaches furthest) and its right edge.
export const BANNER_BUTTON_SPAN = [150, 301];
// How far the banner pushes the rest of the card down.
export const BANNER_SHIFT = 44;

// The streak's flame with its glow, over the history button's upper right corner (window
// coordinates, without an update banner).
export const BADGE_BOX = { x: 310, y: 0, width: WINDOW_WIDTH - 310, height: 40 };

/** The raw RGB bytes of a block of the screen, as a string. */
export async function block(desktop, { x, y, width, height }) {
  const shot = await desktop.screenshot('block');
  const { stdout } = await run('convert', [shot, '-crop', `${width}x${height}+${x}+${y}`, '-depth', '8', 'rgb:-'], {
    encoding: 'buffer',
    maxBuffer: 1 << 24,
  });
  assert.equal(stdout.length, width * height * 3);
  return stdout.toString('latin1');
}

/** How many pixels of RGB bytes have the flame's red. */
export const flamePixels = (text) => {
  let red = 0;
  for (let i = 0; i < text.length; i += 3) {
    const [r, g, b] = [text.charCodeAt(i), text.charCodeAt(i + 1), text.charCodeAt(i + 2)];
    if (r > 180 && g < 130 && b < 110) red += 1;
  }
  return red;
};

/** Puts today and the `days` before it into the journal of a program started once and ended. */
export async function journalOfDays(desktop, days) {
  const journal = journalPath(desktop);
  const first = desktop.launch();
  await waitFor(() => existsSync(journal), { timeout: 30000, what: () => `the journal (program said: ${first.stderr})` });
  await sleep(1500);
  await first.stop();
  await run('sqlite3', [journal, `
    WITH RECURSIVE d(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM d WHERE n < ${days})
    INSERT INTO mood_entries (mood, created_at, note, local_date)
    SELECT 1 + n % 5, date('now', 'localtime', '-' || n || ' days') || 'T09:15:00.000Z', NULL,
           date('now', 'localtime', '-' || n || ' days')
    FROM d;`]);
}

/**
 * The real program with its window up (tests/programs/page_script_probe); run(body) runs an async
 * function body in its main page and answers its value as text. `desktop` takes startDesktop's
 * options; `prepare(desktop)` runs on the desktop before the program starts and may answer more of
 * its environment.
 */
export async function startPageScripts(t, { prepare = async () => ({}), ...desktopOptions } = {}) {
  const desktop = await startDesktop(desktopOptions);
  t.after(() => desktop.stop());
  return { desktop, ...(await launchPageScripts(desktop, { env: await prepare(desktop) })) };
}

/** The same program on a desktop that runs already: one more start, or the next one. */
export async function launchPageScripts(desktop, { env = {} } = {}) {
  const probePath = path.join(buildDir, 'page_script_probe');
  const resources = path.join(path.dirname(path.dirname(programPath)), 'Resources');
  const probe = desktop.spawn('page script probe', probePath, [resources], {
    stdio: ['pipe', 'pipe', 'pipe'],
    loopback: true,
    env,
  });
  const windowId = await desktop.waitForWindow({ pid: probe.pid, timeout: 60000 });
  let last = 0;
  const run = async (body, timeout = 60000) => {
    const id = String(++last);
    probe.proc.stdin.write(`${id} ${JSON.stringify(body)}\n`);
    const line = await waitFor(() => probe.stdout.split('\n').find((l) => l.startsWith(`${id} `)), {
      timeout,
      what: () => `the script's answer (${probe.stdout.slice(-1000)} ${probe.stderr.slice(-1000)})`,
    });
    const [, how, text] = line.match(/^\S+ (ok|failed) ?(.*)$/);
    assert.equal(how, 'ok', text);
    return text;
  };
  await waitFor(async () => (await run("return String(document.readyState === 'complete' && !!window.__ZIZO_META__)")) === 'true', {
    what: 'the page loaded',
  });
  return { probe, windowId, run };
}

/** The hide button's tooltip once the page has the program's answer on its shortcut. */
export const hideButtonTooltip = (run) => run(`
  // A call of its own queues behind the page's.
  await __ZIZO_POST__(JSON.stringify({ key: __ZIZO_META__.key, cmd: 'get_toggle_shortcut', args: {} }));
  await new Promise((resolve) => setTimeout(resolve, 100));
  return document.getElementById('minimize-btn').title;`);

/** Waits until the window shows a red badge frame (the tests' strips) over the page's corner. */
export async function redFrameShown(desktop, windowId) {
  const g = await desktop.windowGeometry(windowId);
  let seen;
  await waitFor(async () => {
    seen = await desktop.pixel(await desktop.screenshot('frames'), g.x + 32, g.y + 32);
    return seen[0] > 200 && seen[1] < 60 && seen[2] < 60;
  }, { timeout: 20000, what: () => `the red frame on screen (rgb(${seen}))` });
}
