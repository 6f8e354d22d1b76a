// What the page draws for today (the status line, today's row, the streak) holds for one local
// date. When the date changes the page draws again: at midnight while it is shown, when it is
// shown again on a later day, and when the system's time zone changes (a traveller's desktop).
import { localDateKey } from './store.js';

// The longest a timer waits before it looks at the date again. A timer counts the time the machine
// runs, so one set for midnight before a suspend would fire late by the time the machine slept;
// a window left shown is then behind by no more than this.
export const DAY_LOOK_MOST_MS = 15 * 60_000;
// The web view follows a change of the system's zone by itself, but nothing tells the page: while
// it is shown it looks at the date this often, which finds a date that the new zone moved. Hidden,
// it looks once it is shown again, so a window in the tray wakes nothing for it.
export const ZONE_LOOK_MS = 5_000;
// Timers may fire a moment early; the look comes just after midnight.
const AFTER_MIDNIGHT_MS = 50;

/** Runs `redraw` whenever the local date is found to differ from the one last drawn. */
export function watchDayChange(redraw) {
  let drawnDay = localDateKey(new Date());
  let timer = null;
  const look = () => {
    const today = localDateKey(new Date());
    if (today !== drawnDay) {
      drawnDay = today;
      redraw();
    }
    arm();
  };
  const arm = () => {
    clearTimeout(timer);
    const now = new Date();
    const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
    timer = setTimeout(look, Math.min(midnight - now + AFTER_MIDNIGHT_MS, DAY_LOOK_MOST_MS));
  };
  let zoneLook = null;
  const followZone = () => {
    clearInterval(zoneLook);
    zoneLook = document.visibilityState === 'visible'
      ? setInterval(() => { if (localDateKey(new Date()) !== drawnDay) look(); }, ZONE_LOOK_MS)
      : null;
  };
  // Shown again (the web view of a hidden window is hidden), or brought to the front.
  document.addEventListener('visibilitychange', () => {
    followZone();
    if (document.visibilityState === 'visible') look();
  });
  window.addEventListener('focus', look);
  followZone();
  arm();
}
