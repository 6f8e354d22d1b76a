// Under a window manager that does not composite (openbox), the X server cannot show the page's
// transparent corners: the window takes the card's rounded shape, so its corners show the desktop
// behind it instead of black squares, at every height the window takes.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startDesktop, waitFor } from './lib/desktop.js';
import { CARD, WINDOW_WIDTH } from './lib/page.js';

const WHITE = [255, 255, 255];
const HISTORY_TOGGLE = [WINDOW_WIDTH - 10 - 14, 24];

test('without a compositor the window\'s corners show the desktop and the card inside them is whole', async (t) => {
  const desktop = await startDesktop({ windowManager: 'openbox', whiteRoot: true });
  t.after(() => desktop.stop());
  const program = desktop.launch();
  const windowId = Number(await desktop.waitForWindow({ pid: program.pid, name: '^Quelto Zizo Rerired$' }));

  const corners = async (height) => {
    const g = await waitFor(
      async () => {
        const geometry = await desktop.windowGeometry(windowId);
        return geometry.height === height && geometry;
      },
      { timeout: 90000, what: `the window to be ${height} high` },
    );
    // The card has painted once a pixel well inside it has its colour.
    const shot = await desktop.waitForPixel(g.x + 60, g.y + 20, CARD, { timeout: 90000 });
    const right = g.x + g.width - 1;
    const bottom = g.y + g.height - 1;
    for (const [x, y] of [[g.x, g.y], [right, g.y], [g.x, bottom], [right, bottom], [g.x + 2, g.y + 2], [right - 2, bottom - 2]])
      assert.deepEqual(await desktop.pixel(shot, x, y), WHITE, `corner pixel ${x - g.x},${y - g.y} of ${height}`);
    // 6 px in along the diagonal lies inside the 16 px radius: the card, not the desktop.
    for (const [x, y] of [[g.x + 6, g.y + 6], [right - 6, g.y + 6], [g.x + 6, bottom - 6], [right - 6, bottom - 6]]) {
      const [r, gr, b] = await desktop.pixel(shot, x, y);
      assert.ok(Math.abs(r - CARD[0]) < 16 && Math.abs(gr - CARD[1]) < 16 && Math.abs(b - CARD[2]) < 16,
        `card pixel ${x - g.x},${y - g.y} of ${height}: rgb(${r},${gr},${b})`);
    }
    return g;
  };

  const open = await corners(330);
  // Collapsing the history shrinks the window: the bottom corners move with it.
  await desktop.click(open.x + HISTORY_TOGGLE[0], open.y + HISTORY_TOGGLE[1]);
  await corners(140);
});

test('the window drops its shape while a compositor runs and takes it again when it ends', async (t) => {
  const desktop = await startDesktop({ windowManager: 'openbox' });
  t.after(() => desktop.stop());
  const program = desktop.launch();
  const windowId = Number(await desktop.waitForWindow({ pid: program.pid, name: '^Quelto Zizo Rerired$' }));
  const shaped = async () => /Window shape extents/.test(await desktop.exec('xwininfo', ['-shape', '-id', String(windowId)]));
  const becomes = (want, when) =>
    waitFor(async () => (await shaped()) === want, { timeout: 30000, what: `the window ${want ? '' : 'not '}to be shaped ${when}` });

  await becomes(true, 'without a compositor');
  const compositor = desktop.spawn('xcompmgr', 'xcompmgr');
  await becomes(false, 'while xcompmgr runs');
  await compositor.stop();
  await becomes(true, 'once xcompmgr has ended');
});
