// The real program under Xvfb: its frameless window shows the card near the bottom-right corner,
// and a press on the card drags the window while a plain click leaves it where it is.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startDesktop, waitFor } from './lib/desktop.js';
import { CARD, CREATED_HEIGHT, WINDOW_WIDTH, defaultPlace } from './lib/page.js';

// The page makes the window this tall once it runs, with the history panel open.
const OPEN_HEIGHT = 330;
// Spots of bare card: beside the title, and beside the keypad and the history panel.
const BARE_CARD = [
  [60, 20],
  [255, 20],
  [4, 150],
  [WINDOW_WIDTH - 5, 150],
];

async function startProgram(t) {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const program = desktop.launch();
  const windowId = await desktop.waitForWindow({ pid: program.pid });
  const [left, top] = defaultPlace(desktop);
  const shot = await desktop.waitForPixel(left + BARE_CARD[0][0], top + BARE_CARD[0][1], CARD);
  return { desktop, program, windowId, left, top, shot };
}

test('the main window paints the card near the bottom-right corner', async (t) => {
  const { desktop, program, windowId, left, top } = await startProgram(t);
  // The first frames come while the page still lays out its panel: wait for one whole card.
  let wrong = [];
  await waitFor(async () => {
    const shot = await desktop.screenshot('card');
    wrong = [];
    for (const [dx, dy] of BARE_CARD) {
      const colour = await desktop.pixel(shot, left + dx, top + dy);
      if (colour.join() !== CARD.join()) wrong.push(`+${dx},+${dy}: ${colour}`);
    }
    return wrong.length === 0;
  }, { timeout: 15000, interval: 300, what: () => `the card colour ${CARD} everywhere (${wrong.join('; ')})` });

  // Placed by its created height; the page then makes it taller and nothing is drawn outside it.
  await waitFor(async () => (await desktop.windowGeometry(windowId)).height === OPEN_HEIGHT, {
    timeout: 10000,
    what: 'the page to size the window',
  });
  const geometry = await desktop.windowGeometry(windowId);
  assert.deepEqual(geometry, { x: left, y: top, width: WINDOW_WIDTH, height: OPEN_HEIGHT });
  assert.equal(top, desktop.height - CREATED_HEIGHT - 100);
  const later = await desktop.screenshot();
  for (const [x, y] of [
    [left - 3, top + 150],
    [left + WINDOW_WIDTH / 2, top - 3],
    [left + WINDOW_WIDTH + 3, top + 150],
    [left + WINDOW_WIDTH / 2, top + OPEN_HEIGHT + 3],
  ]) {
    assert.deepEqual(await desktop.pixel(later, x, y), [0, 0, 0], `pixel ${x},${y}`);
  }
  assert.ok(program.alive(), `the program ended: ${program.stderr}`);
});

test('a press on the card drags the window; a click does not leave it following the pointer', async (t) => {
  const { desktop, windowId, left, top } = await startProgram(t);
  const place = async () => {
    const g = await desktop.windowGeometry(windowId);
    return [g.x, g.y];
  };
  const [x, y] = [left + BARE_CARD[0][0], top + BARE_CARD[0][1]];

  // A click: press and release before the page's drag request arrives.
  await desktop.click(x, y);
  await new Promise((resolve) => setTimeout(resolve, 500));
  await desktop.exec('xdotool', ['mousemove', '--sync', String(x - 150), String(y - 100)]);
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.deepEqual(await place(), [left, top]);

  // A drag: the window follows the pointer while the button is down, and stays after.
  await desktop.exec('xdotool', ['mousemove', '--sync', String(x), String(y), 'mousedown', '1']);
  // Moved until the drag has begun: motion before the page's request is not a drag yet.
  let step = 0;
  await waitFor(async () => {
    step += 1;
    await desktop.exec('xdotool', ['mousemove', '--sync', String(x - 100 + (step % 2)), String(y - 80)]);
    await desktop.exec('xdotool', ['mousemove', '--sync', String(x - 100), String(y - 80)]);
    return String(await place()) === String([left - 100, top - 80]);
  }, { timeout: 10000, interval: 300, what: 'the window to follow the pointer' });
  await desktop.exec('xdotool', ['mouseup', '1']);
  await desktop.exec('xdotool', ['mousemove', '--sync', '5', '5']);
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.deepEqual(await place(), [left - 100, top - 80]);
});
