// The streak badge's flicker in Chromium through the test host: its keyframes and timing as the
// page draws them, and the flame at rest where reduced motion is asked for.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startHost } from './lib/host.js';

let host;
let page;

before(async () => {
  host = await startHost({ env: { QUELTO_DB_URL: 'sqlite:e2e-badge.db' } });
  page = await host.openPage('main');
  await page.waitForFunction(() => document.getElementById('today-status').textContent !== '');
  await page.locator('#keypad .key').first().dispatchEvent('pointerdown');
  await page.waitForSelector('#history-toggle .streak-badge');
});

after(async () => {
  await host?.stop();
});

// The badge's animation, its keyframes with every value put through the browser's computed
// style (so that "0 1px 2px rgba(0,0,0,.2)" and its serialised form compare equal), and the
// badge's own computed filter and transform.
const badgeState = () =>
  page.evaluate(() => {
    const badge = document.querySelector('.streak-badge');
    const scratch = document.createElement('div');
    document.body.append(scratch);
    const computed = (property, value) => {
      scratch.style[property] = value;
      const text = getComputedStyle(scratch)[property];
      scratch.style[property] = '';
      return text;
    };
    let keyframes = null;
    for (const sheet of document.styleSheets) {
      for (const rule of sheet.cssRules) {
        if (rule instanceof CSSKeyframesRule && rule.name === 'flame-flicker') {
          keyframes = [...rule.cssRules].map((k) => ({
            at: k.keyText,
            transform: computed('transform', k.style.transform),
            filter: k.style.filter ? computed('filter', k.style.filter) : '',
          }));
        }
      }
    }
    const style = getComputedStyle(badge);
    const state = {
      keyframes,
      animation: [
        style.animationName,
        style.animationDuration,
        style.animationTimingFunction,
        style.animationIterationCount,
        style.animationDirection,
      ].join(' '),
      running: badge.getAnimations().map((a) => a.playState),
      transformOrigin: style.transformOrigin,
      filter: style.filter,
      restingFilter: computed('filter', keyframes?.[0].filter ?? ''),
      shadowAtRest: computed('filter', 'drop-shadow(0 1px 2px rgba(0, 0, 0, 0.2))'),
      transformAtRest: style.animationName === 'none' ? style.transform : null,
    };
    scratch.remove();
    return state;
  });

test('the flame flickers with its five key frames, 1.5 s ease-in-out, alternating, for ever', async () => {
  await page.emulateMedia({ reducedMotion: 'no-preference' });
  const state = await badgeState();
  const scale = (y, x) => page.evaluate(([y, x]) => {
    const probe = document.createElement('div');
    document.body.append(probe);
    probe.style.transform = `scaleY(${y}) scaleX(${x})`;
    const text = getComputedStyle(probe).transform;
    probe.remove();
    return text;
  }, [y, x]);
  const glow = (blur, rgba) =>
    page.evaluate((value) => {
      const probe = document.createElement('div');
      document.body.append(probe);
      probe.style.filter = value;
      const text = getComputedStyle(probe).filter;
      probe.remove();
      return text;
    }, `drop-shadow(0 1px 2px rgba(0, 0, 0, 0.2)) drop-shadow(0 0 ${blur} ${rgba})`);
  const expected = [
    // key time, scaleY, scaleX, the glow (the second shadow) when the frame sets one
    ['0%', 1, 1, ['3px', 'rgba(255, 107, 53, 0.4)']],
    ['25%', 1.04, 0.97, null],
    ['50%', 0.96, 1.03, ['6px', 'rgba(255, 107, 53, 0.6)']],
    ['75%', 1.05, 0.98, null],
    ['100%', 0.97, 1.02, ['4px', 'rgba(214, 48, 49, 0.5)']],
  ];
  const want = [];
  for (const [at, y, x, shadow] of expected) {
    want.push({ at, transform: await scale(y, x), filter: shadow ? await glow(...shadow) : '' });
  }
  assert.deepEqual(state.keyframes, want);
  assert.equal(state.animation, 'flame-flicker 1.5s ease-in-out infinite alternate');
  assert.deepEqual(state.running, ['running']);
  assert.equal(state.transformOrigin, '9px 21px'); // centre bottom of the 18 x 21 badge
});

test('where reduced motion is asked for, the flame rests on its first frame and nothing runs', async () => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  const state = await badgeState();
  assert.deepEqual(state.running, []);
  assert.equal(state.animation.split(' ')[0], 'none');
  assert.equal(state.filter, state.restingFilter);
  assert.notEqual(state.filter, state.shadowAtRest); // the glow of the first frame, not only the shadow
  assert.equal(state.transformAtRest, 'none');

  // Asked for no longer, the flicker comes back.
  await page.emulateMedia({ reducedMotion: 'no-preference' });
  assert.deepEqual((await badgeState()).running, ['running']);
});
