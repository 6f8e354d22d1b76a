// The first place and a saved place on a real two-monitor X server (Xorg with the dummy driver),
// under metacity: the primary monitor stands right of another one, not at the screen's origin.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import { DesktopUnavailable, startDesktop, waitFor } from './lib/desktop.js';
import { CARD } from './lib/page.js';

// The primary 1280 × 800 at (1024, 0); a smaller monitor left of it, whose bottom leaves a strip
// of the screen that no monitor shows.
const MONITORS = [
  { x: 0, y: 0, width: 1024, height: 768 },
  { x: 1024, y: 0, width: 1280, height: 800, primary: true },
];

async function startOnTwoMonitors(t, saved) {
  let desktop;
  try {
    desktop = await startDesktop({ monitors: MONITORS, windowManager: true });
  } catch (error) {
    if (error instanceof DesktopUnavailable) return t.skip(error.message);
    throw error;
  }
  t.after(() => desktop.stop());
  if (saved) {
    const config = path.join(desktop.home, '.config', 'com.tamsel.app');
    await mkdir(config, { recursive: true });
    await writeFile(path.join(config, 'window-state.json'), saved);
  }
  const program = desktop.launch();
  const windowId = Number(await desktop.waitForWindow({ pid: program.pid }));
  return { desktop, program, windowId };
}

const cases = [
  // 40 and 100 px in from the primary monitor's own right and bottom edges.
  ['the first place is near the primary monitor\'s bottom-right corner', undefined, [1914, 390]],
  ['a saved place on the other monitor is kept', '{"x":100,"y":200}', [100, 200]],
  ['a saved place that no monitor shows gives the first place', '{"x":100,"y":780}', [1914, 390]],
];

for (const [name, saved, want] of cases) {
  test(name, async (t) => {
    const started = await startOnTwoMonitors(t, saved);
    if (!started) return;
    const { desktop, program, windowId } = started;
    // Once the page has painted in the window, start-up has placed it.
    const shown = await desktop.windowGeometry(windowId);
    await desktop.waitForPixel(shown.x + 60, shown.y + 20, CARD, { timeout: 90000 });
    const g = await desktop.windowGeometry(windowId);
    assert.deepEqual([g.x, g.y], want);
    assert.ok(program.alive(), program.stderr);
  });
}
