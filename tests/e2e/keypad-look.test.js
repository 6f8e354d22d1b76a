// The keypad housing's look in Chromium through the test host: its wide shadow is drawn by
// another element than the tilted housing, and the window must look as if the housing drew all
// its shadows itself. The reference is made in the test, from the same page with the plain
// rules put back.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';

import { startHost } from './lib/host.js';

const WIDTH = 350;
const HEIGHT = 330;
// The housing in the window: 12px from the sides, 48px down, 326 x 74.
const HOUSING = { x: 12, y: 48, width: 326, height: 74 };
// The part of the window that the housing's shadows reach, and a little more.
const CLIP = { x: 0, y: 8, width: WIDTH, height: 170 };

const INSETS = 'inset 0 1px #ffffff80, inset 0 -2px 4px #5c4b3c1a';
const PLAIN = `#today-status::after { content: none; }
  #keypad { box-shadow: ${INSETS}, 0 8px 24px var(--shadow-warm), 0 2px 6px #5c4b3c1a !important; }`;
const SHADOWLESS = `#today-status::after { content: none; }
  #keypad { box-shadow: ${INSETS} !important; }`;

let host;
let page;

before(async () => {
  host = await startHost({ env: { QUELTO_DB_URL: 'sqlite:e2e-keypad-look.db' } });
  page = await host.openPage('main', { viewport: { width: WIDTH, height: HEIGHT } });
  await page.waitForFunction(() => document.getElementById('today-status').textContent !== '');
  await page.waitForFunction(() => document.querySelectorAll('#keypad .key').length === 5);
  await page.evaluate(() => document.fonts.ready);
  await page.mouse.move(WIDTH - 1, HEIGHT - 1); // no key under the pointer
});

after(async () => {
  await host?.stop();
});

/** The clip's RGB bytes, drawn with `css` added to the page (none: as the page is). */
async function picture(css) {
  const added = css ? await page.addStyleTag({ content: css }) : null;
  try {
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const png = await page.screenshot({ clip: CLIP, animations: 'disabled' });
    return execFileSync('convert', ['png:-', '-depth', '8', 'rgb:-'], { input: png, maxBuffer: 1 << 24 });
  } finally {
    await added?.evaluate((el) => el.remove());
  }
}

/** Per part of the clip (the housing's inside, a band of 2px about its edge, the rest): the
 * largest channel difference of a pixel and the mean of those differences. */
function differences(a, b) {
  const parts = { inside: [], edge: [], outside: [] };
  const within = (x, y, m) =>
    x >= HOUSING.x - m && x < HOUSING.x + HOUSING.width + m && y >= HOUSING.y - m && y < HOUSING.y + HOUSING.height + m;
  for (let i = 0; i < a.length; i += 3) {
    const x = CLIP.x + ((i / 3) % CLIP.width);
    const y = CLIP.y + Math.floor(i / 3 / CLIP.width);
    const part = within(x, y, -2) ? 'inside' : within(x, y, 2) ? 'edge' : 'outside';
    parts[part].push(Math.max(Math.abs(a[i] - b[i]), Math.abs(a[i + 1] - b[i + 1]), Math.abs(a[i + 2] - b[i + 2])));
  }
  const summary = {};
  for (const [part, d] of Object.entries(parts)) {
    summary[part] = { max: Math.max(...d), mean: +(d.reduce((s, v) => s + v, 0) / d.length).toFixed(3) };
  }
  return summary;
}

test('the keypad looks as if the tilted housing drew its shadows itself', async () => {
  const drawn = await picture();
  const plain = await picture(PLAIN);
  const shadowless = await picture(SHADOWLESS);

  // The comparison sees the wide shadow: without it the card around the housing changes a lot.
  const missing = differences(shadowless, plain);
  assert.ok(missing.outside.max >= 15 && missing.outside.mean >= 2, JSON.stringify(missing));

  // Against the plain drawing, within what rounding gives: the tilted housing lands on slightly
  // other pixel fractions once its layer no longer spans the wide shadow, and the window buttons
  // and the history header are drawn in the page's layer now rather than in layers of their own.
  // An offset, blur or colour of the wide shadow changed by a quarter already moves the card's
  // mean by 0.6 level, and a shadow box as large as the housing shows strips along its edge.
  const off = differences(drawn, plain);
  const within = off.outside.max <= 5 && off.outside.mean <= 0.3 && off.edge.max <= 6 && off.edge.mean <= 1 &&
    off.inside.max <= 6;
  assert.ok(within, JSON.stringify(off));
});

test('the shadow takes no pointer events and adds nothing to the keypad', async () => {
  const hits = await page.evaluate(({ x, y, width, height }) => {
    const name = (el) => el.id || el.className;
    return [
      [x + width / 2, y + height + 6], // under the housing, in its shadow
      [x + 4, y - 4], // over its top left corner
      [x + width / 2, y + height / 2], // the middle key
    ].map(([px, py]) => name(document.elementFromPoint(px, py)));
  }, HOUSING);
  assert.deepEqual(hits, ['app', 'app', 'keycap']);
  const keys = await page.$$eval('#keypad > *', (els) => els.map((el) => `${el.tagName} ${el.className}`));
  assert.deepEqual(keys, Array(5).fill('BUTTON key'));
});
