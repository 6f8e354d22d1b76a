// The streak badge in the real window with a history long enough to scroll: the flame flickers
// on screen, and the list, which scrolls on the page's own thread and is drawn into the page,
// moves under the wheel, holds still in every frame while the flame goes on, and comes back as
// it was. The window draws the flame's frames over the page; held at the key times of the
// flicker, there and back, they look as the stylesheet's own animation does at those times. Strips
// a page hands over faster than the window takes them cost it no more than the newest.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile, writeFile } from 'node:fs/promises';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { startDesktop, waitFor } from './lib/desktop.js';
import {
  BADGE_BOX, CARD, WINDOW_WIDTH, block, defaultPlace, flamePixels, journalOfDays, redFrameShown,
  startPageScripts,
} from './lib/page.js';

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const DAYS = 60;
// The list's rows (window coordinates).
const LIST_BOX = { x: 24, y: 180, width: 300, height: 130 };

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

/** RGB bytes of the badge's corner of the window, once the flame holds still there. */
async function heldBadge(desktop, env, scale) {
  const program = desktop.launch({ env });
  try {
    const windowId = await desktop.waitForWindow({ pid: program.pid });
    let box;
    await waitFor(async () => {
      const g = await desktop.windowGeometry(windowId);
      if (g.width !== WINDOW_WIDTH * scale) return false;
      box = { x: g.x + BADGE_BOX.x * scale, y: g.y, width: BADGE_BOX.width * scale, height: BADGE_BOX.height * scale };
      return true;
    }, { what: 'the window at its width' });
    let last = '';
    let still = 0;
    return await waitFor(async () => {
      const now = await block(desktop, box);
      still = now === last && flamePixels(now) > 40 * scale * scale ? still + 1 : 0;
      last = now;
      return still >= 3 && now;
    }, { timeout: 60000, interval: 250, what: () => `the flame held still (program said: ${program.stderr.slice(-500)})` });
  } finally {
    await program.stop();
  }
}

/** Mean difference per channel, and the share of pixels off by more than 64 in some channel. */
function difference(a, b) {
  let sum = 0;
  let far = 0;
  for (let i = 0; i < a.length; i += 3) {
    let most = 0;
    for (let c = 0; c < 3; c++) {
      const d = Math.abs(a.charCodeAt(i + c) - b.charCodeAt(i + c));
      sum += d;
      most = Math.max(most, d);
    }
    if (most > 64) far += 1;
  }
  return { mean: sum / a.length, far: far / (a.length / 3) };
}

// The stylesheet's filter blur and the canvas shadow the frames are drawn with use kernels of
// their own, so the glow differs by a few levels; the flame and its number are the same.
const MEAN_TOLERANCE = 5;
const FAR_TOLERANCE = 0.01;

async function compareKeyTimes(t, { scale = 1, times }) {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  await journalOfDays(desktop, 3);
  const env = scale === 1 ? {} : { GDK_SCALE: String(scale) };
  const css = new Map();
  let drawnByWindow = false;
  for (const ms of times) {
    // The way back shows the frames of the way there in turn: 1875 ms looks as 1125 ms does.
    const cssMs = ms % 3000 <= 1500 ? ms % 3000 : 3000 - (ms % 3000);
    if (!css.has(cssMs)) {
      css.set(cssMs, await heldBadge(desktop, { ...env, ZIZO_BADGE_ROUTE: 'css', ZIZO_BADGE_AT_MS: String(cssMs) }, scale));
    }
    const drawn = await heldBadge(desktop, { ...env, ZIZO_BADGE_AT_MS: String(ms) }, scale);
    // A page left to draw it (the window refused the frames) would match its own to the byte.
    if (drawn !== css.get(cssMs)) drawnByWindow = true;
    const { mean, far } = difference(drawn, css.get(cssMs));
    t.diagnostic(`scale ${scale}, ${ms} ms: mean difference ${mean.toFixed(2)}, ${(far * 100).toFixed(2)}% of pixels far off`);
    assert.ok(mean <= MEAN_TOLERANCE, `${ms} ms: the drawn flame differs from the stylesheet's by ${mean.toFixed(2)} on average`);
    assert.ok(far <= FAR_TOLERANCE, `${ms} ms: ${(far * 100).toFixed(2)}% of the drawn flame's pixels are far off the stylesheet's`);
  }
  assert.ok(drawnByWindow, 'every drawn flame is the page\'s own, to the byte');
  // The key times are different pictures: a frame that never moved would pass the above too.
  const looks = new Set(css.values());
  assert.ok(looks.size >= 4, `only ${looks.size} different pictures at the key times`);
}

test('the drawn flame matches the stylesheet animation at its key times, there and back', async (t) => {
  await compareKeyTimes(t, { times: [0, 375, 750, 1125, 1500, 1875, 2250, 2625, 3000] });
});

test('at scale factor 2 the drawn flame matches the stylesheet animation too', async (t) => {
  await compareKeyTimes(t, { scale: 2, times: [0, 375, 750, 1125, 1500, 2250] });
});

test('with a history that scrolls, the flame flickers and the list scrolls and redraws whole', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  // The program's first start makes the journal; today and the days before go in while it is down.
  await journalOfDays(desktop, DAYS);

  const program = desktop.launch();
  const windowId = await desktop.waitForWindow({ pid: program.pid });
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

  // The flame lies over the history button's corner; a click there reaches the button, which
  // collapses the panel (the window 140 high).
  await desktop.click(badge.x + 16, badge.y + 30);
  await waitFor(async () => (await desktop.windowGeometry(windowId)).height === 140, {
    timeout: 10000,
    what: 'the panel collapsed by a click under the flame',
  });
  assert.ok(program.alive(), program.stderr);
});

test('three hundred strips handed over at once keep the program\'s memory bounded, and the last is shown', async (t) => {
  const { desktop, probe, windowId, run: script } = await startPageScripts(t);
  const pid = await desktop.windowPid(windowId);
  const kib = async (field) =>
    Number((await readFile(`/proc/${pid}/status`, 'utf8')).match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'))[1]);
  // The largest strip a badge may be: 32 frames of 256 x 256 (over 100 KB of base64, 8 MiB of
  // pixels decoded), each of different blocks with a flicker of noise at its edge; the last one
  // sent is red but for its noise, and as long, so it travels as the others do.
  const made = JSON.parse(await script(`
    const W = 256, FRAMES = 32;
    const strip = (red) => {
      const canvas = document.createElement('canvas');
      canvas.width = W;
      canvas.height = W * FRAMES;
      const ctx = canvas.getContext('2d');
      const noise = ctx.createImageData(24, 24);
      for (let f = 0; f < FRAMES; f++) {
        for (let k = 0; k < 24; k++) {
          ctx.fillStyle = red ? '#e01010' : 'hsl(' + ((f * 11 + k * 37) % 360) + ', 80%, ' + (30 + ((k * 7) % 40)) + '%)';
          ctx.fillRect((k * 23 + f * 5) % 200, f * W + ((k * 41) % 200), 40 + k, 30 + ((f + k) % 20));
        }
        if (red) ctx.fillRect(0, f * W, W, W);
        for (let i = 0; i < noise.data.length; i++) noise.data[i] = i % 4 === 3 ? 255 : (Math.random() * 256) | 0;
        ctx.putImageData(noise, 224, f * W + 8);
      }
      const png = canvas.toDataURL('image/png');
      return png.slice(png.indexOf(',') + 1);
    };
    window.__strips = [strip(false), strip(true)];
    return JSON.stringify(__strips.map((s) => s.length));
  `));
  assert.ok(Math.min(...made) > 100_000, `strips of ${made} characters of base64`);
  const before = await kib('VmRSS');
  // The peak from here on.
  await writeFile(`/proc/${pid}/clear_refs`, '5');
  const answers = JSON.parse(await script(`
    const show = (strip) => __ZIZO_POST__(JSON.stringify({ key: __ZIZO_META__.key, cmd: 'show_badge_frames', args: {
      strip, frames: 32, x: 0, y: 0, width: 64, height: 64, reducedMotion: true } }));
    const calls = [];
    for (let i = 0; i < 299; i++) calls.push(show(__strips[0]));
    calls.push(show(__strips[1]));
    return JSON.stringify(await Promise.all(calls));
  `, 300000));
  const peak = await kib('VmHWM');
  assert.equal(answers.length, 300);
  assert.equal(answers.at(-1), '{"ok":{"drawn":true}}');
  for (const answer of answers) assert.match(answer, /^\{"ok":\{"drawn":(true|false)\}\}$/);
  // The strips in flight are some 50 MB of text, which the web view holds too; one decoded strip
  // is 8 MiB. Each decoded and held until shown, they took 1.5 GB and more.
  const grown = (peak - before) / 1024;
  console.log(`the program grew ${grown.toFixed(0)} MiB at most over ${(before / 1024).toFixed(0)} MiB`);
  assert.ok(grown < 160, `the program grew by ${grown.toFixed(0)} MiB over ${(before / 1024).toFixed(0)} MiB`);
  // The last strip is the one on screen.
  await redFrameShown(desktop, windowId);
  assert.ok(probe.alive(), probe.stderr);
});
