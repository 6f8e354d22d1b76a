// The real program under Xvfb: its frameless window shows the card near the bottom-right corner.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startDesktop } from './lib/desktop.js';

const CARD = [245, 240, 230];
const WIDTH = 350;
const HEIGHT = 310;

test('the main window paints the card near the bottom-right corner', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const program = desktop.launch();

  const windowId = await desktop.waitForWindow({ pid: program.pid });
  const left = desktop.width - WIDTH - 40;
  const top = desktop.height - HEIGHT - 100;
  const shot = await desktop.waitForPixel(left + WIDTH / 2, top + HEIGHT / 2, CARD);

  // Inside the card, away from the rounded corners.
  for (const [dx, dy] of [
    [20, 20],
    [WIDTH - 20, 20],
    [20, HEIGHT - 20],
    [WIDTH - 20, HEIGHT - 20],
  ]) {
    assert.deepEqual(await desktop.pixel(shot, left + dx, top + dy), CARD, `pixel +${dx},+${dy}`);
  }
  // Just outside the window nothing of the card is drawn.
  for (const [x, y] of [
    [left - 3, top + HEIGHT / 2],
    [left + WIDTH / 2, top - 3],
    [left + WIDTH + 3, top + HEIGHT / 2],
    [left + WIDTH / 2, top + HEIGHT + 3],
  ]) {
    assert.notDeepEqual(await desktop.pixel(shot, x, y), CARD, `pixel ${x},${y}`);
  }

  const geometry = await desktop.windowGeometry(windowId);
  assert.equal(geometry.width, WIDTH);
  assert.equal(geometry.height, HEIGHT);
  assert.deepEqual([geometry.x, geometry.y], [left, top]);
  assert.ok(program.alive(), `the program ended: ${program.stderr}`);
});
