// The CSV export in the real window, under a window manager: the save dialog starts in the
// user's home folder with the default name, fits the screen, and Enter saves the file there.
import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import { startDesktop, waitFor } from './lib/desktop.js';
import { CARD, clickKey, dateKeyIn, defaultPlace, journalRows } from './lib/page.js';

// The export button in the history header, in window coordinates.
const EXPORT_BUTTON = [321, 143];

test('the export dialog opens in the home folder with the default name and fits the screen', async (t) => {
  const desktop = await startDesktop({ windowManager: true });
  t.after(() => desktop.stop());
  // Started from another folder, as a terminal would start it.
  const elsewhere = path.join(desktop.root, 'elsewhere');
  await mkdir(elsewhere);
  const program = desktop.launch({ cwd: elsewhere });
  const windowId = await desktop.waitForWindow({ pid: program.pid });
  const origin = defaultPlace(desktop);
  const [left, top] = origin;
  await desktop.waitForPixel(left + 60, top + 20, CARD, { timeout: 60000 });
  await waitFor(async () => {
    if ((await journalRows(desktop)).length > 0) return true;
    await clickKey(desktop, origin, 3);
    return false;
  }, { timeout: 30000, interval: 1000, what: () => `a journal row (program said: ${program.stderr})` });

  await desktop.click(left + EXPORT_BUTTON[0], top + EXPORT_BUTTON[1]);
  const dialog = await waitFor(async () => {
    const ids = (await desktop.exec('xdotool', ['search', '--onlyvisible', '--pid', String(program.pid)]).catch(() => ''))
      .trim().split('\n').filter((id) => id && Number(id) !== Number(windowId));
    return ids[0];
  }, { timeout: 20000, what: () => `the save dialog (program said: ${program.stderr})` });
  const box = await desktop.windowGeometry(dialog);
  assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= desktop.width && box.y + box.height <= desktop.height,
    `the dialog ${JSON.stringify(box)} is not inside the ${desktop.width}×${desktop.height} screen`);

  const file = path.join(desktop.home, `mood-export-${dateKeyIn(Intl.DateTimeFormat().resolvedOptions().timeZone)}.csv`);
  await desktop.exec('xdotool', ['windowactivate', '--sync', dialog]).catch(() => {});
  await waitFor(async () => {
    const text = await readFile(file, 'utf8').catch(() => null);
    if (text !== null) return text;
    await desktop.key('Return');
    return null;
  }, { timeout: 20000, interval: 1500, what: `${file} to be written` }).then((text) => {
    assert.match(text, /^\ufeffDate,Zizo,Notes\n\d{4}-\d{2}-\d{2},4\. Good,""$/);
  });
});
