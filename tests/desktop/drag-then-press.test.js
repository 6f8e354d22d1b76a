// The window dragged by its card, however the move ends (moved, not moved, cancelled), and then a
// key pressed once: that one press stores its mood. The move takes the pointer away from the web
// view, with the button's release; the view must still learn that the button went up.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startDesktop, waitFor } from './lib/desktop.js';
import { CARD, clickKey, defaultPlace, journalRows } from './lib/page.js';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Bare card beside the title.
const CARD_SPOT = [60, 20];

const place = async (desktop, windowId) => {
  const g = await desktop.windowGeometry(windowId);
  return [g.x, g.y];
};

/** Presses on the card, moves the window by (dx, dy), optionally cancels, and lets go. */
async function dragCard(desktop, windowId, from, { dx, dy, cancel = false }) {
  const [x, y] = [from[0] + CARD_SPOT[0], from[1] + CARD_SPOT[1]];
  const xdotool = (...args) => desktop.exec('xdotool', args.map(String));
  await xdotool('mousemove', '--sync', x, y, 'mousedown', 1);
  if (dx === 0 && dy === 0) {
    // Time for the page's drag request to arrive and the move to begin, then straight up.
    await sleep(600);
  } else {
    // Moved until the window follows: motion before the page's request is no drag yet.
    let step = 0;
    await waitFor(async () => {
      step += 1;
      await xdotool('mousemove', '--sync', x + dx + (step % 2), y + dy);
      await xdotool('mousemove', '--sync', x + dx, y + dy);
      return String(await place(desktop, windowId)) === String([from[0] + dx, from[1] + dy]);
    }, { timeout: 15000, interval: 300, what: `the window to follow the pointer by ${dx},${dy}` });
    if (cancel) {
      await xdotool('key', 'Escape');
      await waitFor(async () => String(await place(desktop, windowId)) === String(from), {
        timeout: 10000,
        what: 'the cancelled move to put the window back',
      });
    }
  }
  await xdotool('mouseup', 1);
}

for (const windowManager of [false, 'metacity']) {
  test(`the first press after each drag stores its mood (${windowManager || 'no window manager'})`, async (t) => {
    const desktop = await startDesktop({ windowManager });
    t.after(() => desktop.stop());
    const program = desktop.launch();
    const windowId = Number(await desktop.waitForWindow({ pid: program.pid }));
    const origin = defaultPlace(desktop);
    await desktop.waitForPixel(origin[0] + CARD_SPOT[0], origin[1] + CARD_SPOT[1], CARD, { timeout: 90000 });
    // Pressed until the page is ready: "Terrible", mood 1.
    await waitFor(async () => {
      if ((await journalRows(desktop)).length > 0) return true;
      await clickKey(desktop, origin, 0);
      return false;
    }, { timeout: 60000, interval: 1000, what: () => `a first row (program said: ${program.stderr})` });

    // Each drag is followed by one press on the next key; `wait` is the pause between them.
    const drags = [
      { name: 'moved', dx: -120, dy: -90, wait: 100 },
      { name: 'moved, pressed a second later', dx: 70, dy: 40, wait: 1000 },
      { name: 'not moved', dx: 0, dy: 0, wait: 300 },
      // A bare X server has no window manager to cancel a move.
      ...(windowManager ? [{ name: 'cancelled with Escape', dx: -60, dy: -50, cancel: true, wait: 300 }] : []),
    ];
    for (const [i, drag] of drags.entries()) {
      const before = await place(desktop, windowId);
      await dragCard(desktop, windowId, before, drag);
      const after = await place(desktop, windowId);
      assert.deepEqual(after, drag.cancel ? before : [before[0] + drag.dx, before[1] + drag.dy], drag.name);
      await sleep(drag.wait);
      const key = i + 1;
      await clickKey(desktop, after, key);
      let rows;
      await waitFor(async () => (rows = await journalRows(desktop))[0]?.[0] === key + 1, {
        timeout: 10000,
        what: () => `the press after the drag "${drag.name}" to store mood ${key + 1} (rows ${rows})`,
      });
      assert.equal(rows.length, 1);
    }
    assert.ok(program.alive(), program.stderr);
  });
}
