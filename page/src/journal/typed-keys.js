// Whether the keys typed before a click have all reached the page. The web view hands the page
// one key at a time, each once the page has taken the one before, and pointer events on a way of
// their own: a click can come in well before keys typed just before it. The window sends a
// marker key behind the keys it has taken; once the marker is here, so are they.
import { invoke } from '../host.js';

// What the window sends as the marker: a key that types nothing and no common layout has.
const MARKER_KEY = 'F20';

let asked = 0; // markers asked of the window and not given up as never sent
let seen = 0; // markers that have come in
let releasesDue = 0; // each marker's keyup follows its keydown
const waiting = new Set();

// A marker is taken before any other listener of the page sees it, and nothing more happens with
// it. The same key while no marker is due is the user's, and left alone.
function swallow(event) {
  event.stopImmediatePropagation();
  event.preventDefault();
}
window.addEventListener(
  'keydown',
  (event) => {
    if (event.key !== MARKER_KEY || seen >= asked) return;
    swallow(event);
    seen += 1;
    releasesDue += 1;
    for (const check of waiting) check();
  },
  true,
);
window.addEventListener(
  'keyup',
  (event) => {
    if (event.key !== MARKER_KEY || releasesDue === 0) return;
    swallow(event);
    releasesDue -= 1;
  },
  true,
);

/**
 * Resolves true once every key typed before the call has reached the page (at once where the page
 * takes keys and pointer in one order); false when the window could not send its marker or the
 * marker has not come within `most` ms.
 */
export async function typedKeysIn(most) {
  // Counted before the call: the marker may come in before the window's answer does.
  const mine = ++asked;
  let answer;
  try {
    answer = await invoke('send_key_marker');
  } catch {
    answer = null;
  }
  if (answer?.sent !== true) {
    asked -= 1;
    return answer?.sent === false;
  }
  return new Promise((resolve) => {
    const done = (value) => {
      waiting.delete(check);
      clearTimeout(timer);
      resolve(value);
    };
    const check = () => {
      if (seen >= mine) done(true);
    };
    const timer = setTimeout(() => done(false), most);
    waiting.add(check);
    check();
  });
}
