// The streak badge's flicker in Chromium through the test host: its keyframes and timing as the
// page draws them, and the flame at rest where reduced motion is asked for.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { bridgeMarker, startHost, waitFor } from './lib/host.js';

let host;
let page;

before(async () => {
  host = await startHost({ env: { QUELTO_DB_URL: 'sqlite:e2e-badge.db' } });
  page = await host.openPage('main');
  await page.waitForFunction(() => document.getElementById('today-status').textContent !== '');
  await page.locator('#keypad .key').first().dispatchEvent('pointerdown');
  await page.waitForSelector('#history-toggle .streak-badge', { state: 'attached' });
  // Its frames are drawn once the flame's picture has loaded, which a loaded machine delays.
  await page.waitForSelector('.streak-frames-strip', { state: 'attached' });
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
    // The badge as its stylesheet draws it until its frames are drawn, and what the frames show.
    const drawn = badge.classList.contains('drawn');
    badge.classList.remove('drawn');
    const style = getComputedStyle(badge);
    const strip = document.querySelector('.streak-frames-strip');
    const stripStyle = getComputedStyle(strip);
    const probe = document.createElement('div');
    probe.className = 'streak-badge-probe';
    document.body.append(probe);
    const state = {
      drawn,
      probeAnimation: getComputedStyle(probe).animation,
      frames: [
        stripStyle.animationName,
        stripStyle.animationDuration,
        stripStyle.animationTimingFunction,
        stripStyle.animationIterationCount,
        stripStyle.animationDirection,
      ].join(' '),
      framesRunning: strip.getAnimations().map((a) => a.playState),
      framesAtRest: stripStyle.animationName === 'none' ? stripStyle.transform : null,
      keyframes,
      animation: [
        style.animationName,
        style.animationDuration,
        style.animationTimingFunction,
        style.animationIterationCount,
        style.animationDirection,
      ].join(' '),
      transformOrigin: style.transformOrigin,
      filter: style.filter,
      restingFilter: computed('filter', keyframes?.[0].filter ?? ''),
      shadowAtRest: computed('filter', 'drop-shadow(0 1px 2px rgba(0, 0, 0, 0.2))'),
      transformAtRest: style.animationName === 'none' ? style.transform : null,
    };
    scratch.remove();
    probe.remove();
    badge.classList.toggle('drawn', drawn);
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
  // The stylesheet's own flicker (until the frames are drawn) and the one the frames come from.
  assert.equal(state.animation, 'flame-flicker 1.5s ease-in-out infinite alternate');
  assert.equal(state.probeAnimation.replace(/\s*(0s|normal|none|running)\b/g, ''), '1.5s ease-in-out infinite alternate flame-flicker');
  assert.equal(state.transformOrigin, '9px 21px'); // centre bottom of the 18 x 21 badge
  // The frames, eased when drawn, in even steps over the same 1.5 s there and back.
  assert.ok(state.drawn);
  assert.equal(state.frames, 'streak-frames 1.5s steps(93, jump-none) infinite alternate');
  assert.deepEqual(state.framesRunning, ['running']);
});

test('where reduced motion is asked for, the flame rests on its first frame and nothing runs', async () => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  const state = await badgeState();
  // The frames rest on the first one: the strip unmoved.
  assert.deepEqual(state.framesRunning, []);
  assert.equal(state.framesAtRest, 'none');
  // So does the stylesheet's own flicker.
  assert.equal(state.animation.split(' ')[0], 'none');
  assert.equal(state.filter, state.restingFilter);
  assert.notEqual(state.filter, state.shadowAtRest); // the glow of the first frame, not only the shadow
  assert.equal(state.transformAtRest, 'none');

  // Asked for no longer, the flicker comes back.
  await page.emulateMedia({ reducedMotion: 'no-preference' });
  assert.deepEqual((await badgeState()).framesRunning, ['running']);
});

// The badge region, 10px round the flame for its glow, as RGBA bytes: the page's screenshot
// decoded by the page itself.
async function badgePixels() {
  const box = await page.evaluate(() => {
    // The badge's 18 x 21 box sits 8px above and 6px right of the button's corner.
    const r = document.getElementById('history-toggle').getBoundingClientRect();
    const left = Math.max(0, r.right + 6 - 18 - 10);
    const top = Math.max(0, r.top - 8 - 10);
    const right = Math.min(innerWidth, r.right + 6 + 10);
    const bottom = r.top - 8 + 21 + 10;
    return { x: left, y: top, width: right - left, height: bottom - top };
  });
  const png = await page.screenshot({ clip: box, animations: 'allow' });
  return page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const ctx = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
    ctx.drawImage(bitmap, 0, 0);
    return Array.from(ctx.getImageData(0, 0, bitmap.width, bitmap.height).data);
  }, png.toString('base64'));
}

// Either picture paused at a moment of the animation's own clock.
const pauseAt = (which, ms) =>
  page.evaluate(
    ([which, ms]) => {
      const badge = document.querySelector('.streak-badge');
      const frames = document.querySelector('.streak-frames');
      badge.classList.toggle('drawn', which === 'frames');
      frames.style.visibility = which === 'frames' ? '' : 'hidden';
      const target = which === 'frames' ? frames.firstElementChild : badge;
      const [animation] = target.getAnimations();
      animation.pause();
      animation.currentTime = ms;
      return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    },
    [which, ms],
  );
const difference = (a, b) => {
  assert.equal(a.length, b.length);
  let worst = 0;
  let sum = 0;
  for (let i = 0; i < a.length; i++) {
    const d = Math.abs(a[i] - b[i]);
    worst = Math.max(worst, d);
    sum += d;
  }
  return { worst, mean: sum / a.length };
};

// The blurs of a canvas shadow and of a filter round apart by a few levels at most.
const alike = ({ worst, mean }) => worst <= 40 && mean <= 4;

test('the drawn frames show what the stylesheet animation shows, at each key time there and back', async () => {
  await page.emulateMedia({ reducedMotion: 'no-preference' });
  await page.waitForSelector('#history-toggle .streak-frames-strip');
  const shots = {};
  for (const ms of [0, 375, 750, 1125, 1500, 1875, 2250, 2625, 3000]) {
    await pauseAt('css', ms);
    const css = await badgePixels();
    await pauseAt('frames', ms);
    const drawn = await badgePixels();
    shots[ms] = { css, drawn };
    const { worst, mean } = difference(css, drawn);
    assert.ok(alike({ worst, mean }), `at ${ms} ms the frames differ: worst ${worst}, mean ${mean.toFixed(2)}`);
  }
  // The same frames a quarter apart do differ by more: the comparison sees the flicker.
  const apart = difference(shots[0].css, shots[750].drawn);
  assert.ok(!alike(apart), `0 and 750 ms look alike: ${JSON.stringify(apart)}`);
  await page.evaluate(() => {
    document.querySelector('.streak-frames-strip').getAnimations()[0].play();
    document.querySelector('.streak-badge').classList.add('drawn');
  });
});

test('a longer streak is drawn into the frames already running, which flicker on without a restart', async () => {
  await page.emulateMedia({ reducedMotion: 'no-preference' });
  const before = await page.evaluate(() => {
    const strip = document.querySelector('.streak-frames-strip');
    strip.__before = true;
    globalThis.__stripAnimation = strip.getAnimations()[0];
    return document.querySelector('.streak-badge').getAttribute('data-streak');
  });
  assert.equal(before, '1');
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', path.join(host.configDir, 'e2e-badge.db')], {
    input: `INSERT INTO mood_entries (mood, created_at, note, local_date)
            VALUES (3, date('now', 'localtime', '-1 day') || 'T09:00:00.000Z', NULL, date('now', 'localtime', '-1 day'));`,
  });
  await page.locator('#keypad .key').nth(2).dispatchEvent('pointerdown');
  await page.waitForFunction(() => document.querySelector('.streak-badge').getAttribute('data-streak') === '2');
  assert.deepEqual(
    await page.evaluate(() => {
      const strip = document.querySelector('.streak-frames-strip');
      const [animation] = strip.getAnimations();
      return [strip.__before, animation === globalThis.__stripAnimation, animation.playState];
    }),
    [true, true, 'running'],
  );
  // The frames show the new number: they match the stylesheet's picture of it again.
  let last;
  await waitFor(
    async () => {
      await pauseAt('css', 750);
      const css = await badgePixels();
      await pauseAt('frames', 750);
      last = difference(css, await badgePixels());
      return alike(last);
    },
    { timeout: 10000, message: () => `frames of the number 2 (${JSON.stringify(last)})` },
  );
});

// The strip can travel to the host another way than the short calls (the web view's transport
// posts long messages), so a call made after a show could arrive first: a move of the frames
// made while a show is unanswered waits for that answer. The host's answers are made up here,
// as if the window drew the frames.
test('a move of the frames waits for the answer to the show made before it', async () => {
  const own = await host.openPage('main');
  try {
    const sent = [];
    const held = [];
    let holding = false;
    const answer = (route, ok) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok }) });
    await own.route('**/__zizo/invoke', (route) => {
      const { cmd } = JSON.parse(route.request().postData());
      sent.push(cmd);
      if (cmd === 'show_badge_frames') return holding ? held.push(route) : answer(route, { drawn: true });
      if (cmd === 'place_badge_frames' || cmd === 'hide_badge_frames') return answer(route, null);
      return route.continue();
    });
    await own.reload({ waitUntil: 'load' });
    await waitFor(() => sent.includes('show_badge_frames'), { timeout: 20000, message: 'the first show' });
    await own.waitForFunction(() => document.querySelector('.streak-badge.drawn'));
    const shows = () => sent.filter((c) => c === 'show_badge_frames').length;
    // Asked for less motion, the page shows the frames again; that show goes unanswered while
    // the pointer comes over the history button, which has the window take the page under them.
    holding = true;
    await own.emulateMedia({ reducedMotion: 'reduce' });
    await waitFor(() => held.length === 1, { timeout: 20000, message: 'the second show' });
    const before = sent.length;
    await own.hover('#history-toggle');
    // The hover's move is asked for in the next frame: a marker after that frame comes behind it.
    const marker = await bridgeMarker(own, { frame: true });
    await waitFor(() => sent.includes(marker), { message: 'the marker' });
    assert.deepEqual(sent.slice(before), [marker]);
    assert.equal(shows(), 2);
    await answer(held[0], { drawn: true });
    await waitFor(() => sent.slice(before).includes('place_badge_frames'), { timeout: 10000, message: 'the move' });
  } finally {
    await own.close();
  }
});
