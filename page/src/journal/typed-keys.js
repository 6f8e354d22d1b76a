// Whether the keys typed before a click have all reached the page. The web view hands the page
// one key at a time, each once the page has taken the one before, and pointer events on a way of
// their own: a click can come in well before keys typed just before it. At each press of the
// user's the window sends a marker key behind the keys it has taken, and sees it come back once
// the page has had it; the page only asks the window whether it has.
import { invoke } from '../host.js';

// What the window sends as the marker: a key that types nothing and no common layout has.
const MARKER_KEY = 'F20';

// Kept from the page's other listeners. Its default is left alone: only a key the page does not
// take comes back to the window.
for (const type of ['keydown', 'keyup']) {
  window.addEventListener(
    type,
    (event) => {
      if (event.key === MARKER_KEY) event.stopImmediatePropagation();
    },
    true,
  );
}

/**
 * Resolves true once every key typed before the user's last press has reached the page (at once
 * where the page takes keys and pointer in one order); false when the window cannot tell within
 * `most` ms.
 */
export async function typedKeysIn(most) {
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve(null), most);
  });
  try {
    const answer = await Promise.race([invoke('typed_keys_in'), late]);
    return answer?.in === true;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}
