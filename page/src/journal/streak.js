import { invoke } from '../host.js';
import { daySlots } from './days.js';
import { FRAME_COUNT, FRAME_MARGIN, drawStrip } from './streak-frames.js';

const SVG_NS = 'http://www.w3.org/2000/svg';
const FLAME_PATH =
  'M10.5 16.25c-.06 0-.1 0-.14-.04-1.36-1.8-1.7-4.9-1.78-6.08-.02-.23-.28-.35-.48-.24C3.9 12.24 0 17.82 0 23.2c0 9.27 6.43 17.04 17.5 17.04 10.37 0 17.5-8 17.5-17.03C35 11.4 26.57 3.58 19.06.04c-.2-.1-.42.07-.4.28.98 6.37-.36 13.28-8.17 15.95z';

/**
 * Consecutive calendar days with an entry, ending today; 0 without an entry today. The days come
 * from the history's day range (today back to the oldest entry, by calendar date, so that
 * daylight-saving changes never skip a day), which a redraw has already walked.
 */
export function countStreak(dayMap, now = new Date()) {
  const { keys } = daySlots(dayMap, 'list', now);
  let count = 0;
  while (count < keys.length && dayMap.has(keys[count])) count += 1;
  return count;
}

/** Shows the streak as a flame on the history button, or removes it when there is none. */
export function updateStreakBadge(dayMap) {
  const button = document.getElementById('history-toggle');
  if (!button) return;
  const streak = countStreak(dayMap);
  let badge = button.querySelector('.streak-badge');
  if (streak < 1) {
    badge?.remove();
    button.querySelector('.streak-frames')?.remove();
    drawing += 1;
    if (handedOver) hideHostFrames();
    return;
  }
  if (badge) {
    if (badge.getAttribute('data-streak') === String(streak)) return;
    // Updated in place so the flicker runs on without a restart.
    badge.setAttribute('data-streak', String(streak));
    badge.querySelector('text').textContent = String(streak);
  } else {
    badge = buildBadge(streak);
    button.append(badge);
  }
  showFrames(button, badge);
}

let drawing = 0;

// Until its frames are drawn (and should drawing them fail) the badge flickers by its own
// stylesheet animation, which looks the same. Once drawn, the frames go to the window, which
// shows them over the page outside the web view's frame loop (an animation in the page, however
// small, has the web view redraw the whole window for every frame). Where the window cannot take
// them (a browser, an older host) the page shows them itself, one frame per step.
async function showFrames(button, badge) {
  const mine = ++drawing;
  let strip;
  try {
    strip = await drawStrip(badge);
  } catch (error) {
    console.error('failed to draw the streak badge', error);
    return;
  }
  if (mine !== drawing || !badge.isConnected) return;
  const answer = await handOver(badge, strip);
  if (mine !== drawing || !badge.isConnected) return;
  if (answer?.drawn) {
    button.querySelector('.streak-frames')?.remove();
    badge.classList.add('drawn');
    return;
  }
  if (answer && typeof answer.frozenAt === 'number') {
    // Held at one time of the flicker (the desktop tests compare the window's frames with it).
    button.querySelector('.streak-frames')?.remove();
    badge.classList.remove('drawn');
    for (const animation of badge.getAnimations()) {
      animation.pause();
      animation.currentTime = answer.frozenAt;
    }
    return;
  }
  showStrip(button, badge, strip);
}

function showStrip(button, badge, strip) {
  let frames = button.querySelector('.streak-frames');
  if (!frames) {
    frames = document.createElement('span');
    frames.className = 'streak-frames';
    frames.setAttribute('aria-hidden', 'true');
    badge.before(frames);
  }
  const shown = frames.firstElementChild;
  if (shown && shown.width === strip.width && shown.height === strip.height) {
    // A new number drawn into the strip already running, so the flicker goes on without a restart.
    const ctx = shown.getContext('2d');
    ctx.clearRect(0, 0, shown.width, shown.height);
    ctx.drawImage(strip, 0, 0);
  } else {
    frames.replaceChildren(strip);
  }
  badge.classList.add('drawn');
}

// --- the window's copy of the frames ---------------------------------------------------------

let handedOver = null; // {badge, rect} while the window shows the frames
const reducedMotion = globalThis.matchMedia?.('(prefers-reduced-motion: reduce)');


/** The frames' box in the page (the badge with the strip's margin), CSS px from the view's corner. */
function framesRect(badge) {
  const box = badge.getBoundingClientRect();
  return {
    x: box.left - FRAME_MARGIN,
    y: box.top - FRAME_MARGIN,
    width: box.width + 2 * FRAME_MARGIN,
    height: box.height + 2 * FRAME_MARGIN,
  };
}

async function handOver(badge, strip) {
  // Laid out as the window will show it: the stylesheet flame (and its transform) out of the way.
  badge.classList.add('drawn');
  const rect = framesRect(badge);
  try {
    const png = strip.toDataURL('image/png');
    const answer = await afterShow(() =>
      invoke('show_badge_frames', {
        strip: png.slice(png.indexOf(',') + 1),
        frames: FRAME_COUNT,
        ...rect,
        reducedMotion: Boolean(reducedMotion?.matches),
      }),
      { show: true },
    );
    if (answer?.drawn) {
      handedOver = { badge, rect };
      followLayout();
      // The layout may have moved while the window took the frames (an update banner coming in,
      // the panel opening): the window learns where the badge is now.
      placeHostFrames();
    } else {
      handedOver = null;
    }
    return answer;
  } catch {
    // No host to take them: the page keeps them.
    handedOver = null;
    return null;
  }
}

// A strip travels to the host another way than the short calls do, and a call made after it can
// arrive first: each badge call is sent once the show before it is answered, so a hide or a move
// never reaches the window ahead of the frames it is about.
let showing = Promise.resolve(); // the last show sent; settles once it is answered
function afterShow(call, { show = false } = {}) {
  const sent = showing.then(call);
  if (show) showing = sent.catch(() => {});
  return sent;
}

function hideHostFrames() {
  handedOver = null;
  afterShow(() => invoke('hide_badge_frames', {})).catch(() => {});
}

/**
 * Tells the window where the badge is now, when that moved, or (`repaint`) that the page under it
 * changed: the window shows the page's pixels under the flame and takes them again only then.
 */
function placeHostFrames(repaint = false) {
  if (!handedOver) return;
  if (!handedOver.badge.isConnected) return hideHostFrames();
  const rect = framesRect(handedOver.badge);
  const was = handedOver.rect;
  const same = rect.x === was.x && rect.y === was.y && rect.width === was.width && rect.height === was.height;
  if (same && !repaint) return;
  handedOver.rect = rect;
  afterShow(() => invoke('place_badge_frames', rect)).catch(() => {});
}

/** Whether `element` is drawn under the badge: its box meets the badge's, or it holds the badge. */
function underBadge(element) {
  if (!handedOver || !(element instanceof Element)) return false;
  if (element.contains(handedOver.badge)) return true;
  const box = element.getBoundingClientRect();
  const r = handedOver.rect;
  return box.left < r.x + r.width && box.right > r.x && box.top < r.y + r.height && box.bottom > r.y;
}

let following = false;
let moving = 0; // transitions running on the card and its buttons
let changing = 0; // of those, the ones drawn under the badge
let changingSince = 0;
// The page's transitions last a fraction of a second; one whose end never came counts no longer.
const CHANGE_MS = 1000;
const UNFOLLOWED = '#keypad, #history-panel';
function followLayout() {
  if (following) return;
  following = true;
  // The buttons slide down under an update banner and back (a transition of their top); the
  // window's size and the panel change the layout too. A transition under the badge (the history
  // button's hover) changes the pixels there frame by frame; one elsewhere does not, and the
  // window is not told. The keys and the history lie below the buttons and move nothing: their
  // transitions (every key press has several) are not followed at all. Followed, with the
  // layout read for each and a frame loop while they ran, each press left the web process
  // some 200 KiB larger, for good.
  const step = (now) => {
    if (changing > 0 && now - changingSince > CHANGE_MS) changing = 0;
    placeHostFrames(changing > 0);
    if (moving > 0) requestAnimationFrame(step);
  };
  const followed = (event) => !(event.target instanceof Element && event.target.closest(UNFOLLOWED));
  document.addEventListener('transitionrun', (event) => {
    if (!followed(event)) return;
    moving += 1;
    if (underBadge(event.target)) {
      changing += 1;
      changingSince = performance.now();
    }
    if (moving === 1) requestAnimationFrame(step);
  });
  const ended = (event) => {
    if (!followed(event)) return;
    moving = Math.max(0, moving - 1);
    const under = underBadge(event.target);
    if (under) changing = Math.max(0, changing - 1);
    placeHostFrames(under);
  };
  document.addEventListener('transitionend', ended);
  document.addEventListener('transitioncancel', ended);
  window.addEventListener('resize', () => placeHostFrames());
  // States of the history button that change its look at once (pressed, focused, hovered), a
  // scroll that moves what is under the badge, the panel opening or closing.
  const repaintSoon = () => requestAnimationFrame(() => placeHostFrames(true));
  const button = document.getElementById('history-toggle');
  for (const type of ['pointerenter', 'pointerleave', 'pointerdown', 'pointerup', 'focusin', 'focusout'])
    button?.addEventListener(type, repaintSoon);
  document.addEventListener(
    'scroll',
    (event) => {
      if (event.target === document || underBadge(event.target)) repaintSoon();
    },
    { capture: true, passive: true },
  );
  const app = document.getElementById('app');
  if (app) new MutationObserver(repaintSoon).observe(app, { attributes: true, childList: true });
  // Asked for less motion, or moved to a screen of another scale: the frames again, as they
  // should be now.
  const again = () => {
    const badge = handedOver?.badge;
    if (badge?.isConnected) showFrames(badge.parentElement, badge);
  };
  reducedMotion?.addEventListener?.('change', again);
  const watchScale = () =>
    matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener(
      'change',
      () => {
        again();
        watchScale();
      },
      { once: true },
    );
  watchScale();
  window.addEventListener('pagehide', () => {
    if (handedOver) hideHostFrames();
  });
}

function svg(name, attributes) {
  const element = document.createElementNS(SVG_NS, name);
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, value);
  return element;
}

function buildBadge(streak) {
  const badge = svg('svg', {
    class: 'streak-badge',
    viewBox: '0 0 35 41',
    width: '18',
    height: '21',
    'data-streak': String(streak),
  });
  const defs = svg('defs', {});
  const gradient = svg('radialGradient', { id: 'flame-grad', cx: '0.5', cy: '1', r: '0.9' });
  gradient.append(
    svg('stop', { offset: '0%', 'stop-color': '#ff6b35' }),
    svg('stop', { offset: '100%', 'stop-color': '#d63031' }),
  );
  defs.append(gradient);
  const flame = svg('path', { d: FLAME_PATH, fill: 'url(#flame-grad)' });
  const text = svg('text', {
    x: '17.5',
    y: '29',
    'text-anchor': 'middle',
    'font-size': '16',
    'font-weight': '700',
    fill: '#ffffff',
    'font-family': "'SF Mono', Menlo, Monaco, Consolas, monospace",
  });
  text.textContent = String(streak);
  badge.append(defs, flame, text);
  return badge;
}
