// A note typed in the real window and closed a moment later keeps every character typed before
// the close, whatever closes the editor: its close button, a click beside its box, or Escape.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { startDesktop, waitFor } from './lib/desktop.js';
import { CARD, clickKey, defaultPlace, journalPath, journalRows } from './lib/page.js';

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Today's row's notes button, a spot of bare card that the editor's overlay dims, and a spot of
// the dimmed area above the editor's box (window coordinates).
const TODAYS_NOTES = [276, 189];
const BARE_CARD = [60, 20];
const BESIDE_BOX = [175, 8];
// The close button sits in the box's top right corner: its centre is 25 px below the box's top
// edge (border, padding, half the button) at this column.
const CLOSE_X = 313;

// Each closer: where the pointer waits while the note is typed, and what closes the editor.
const closers = [
  { name: 'its close button', pointer: (at) => at.close, close: 'click 1', rounds: 2 },
  { name: 'a click beside its box', pointer: (at) => at.beside, close: 'click 1', rounds: 1 },
  { name: 'Escape', pointer: (at) => at.close, close: 'key Escape', rounds: 1 },
];

test('a note closed right after typing keeps all of it', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const program = desktop.launch();
  await desktop.waitForWindow({ pid: program.pid });
  const origin = defaultPlace(desktop);
  const at = (x, y) => [String(origin[0] + x), String(origin[1] + y)];
  await waitFor(async () => {
    if ((await journalRows(desktop)).length > 0) return true;
    await clickKey(desktop, origin, 3);
    return false;
  }, { timeout: 30000, interval: 1000, what: () => `a journal row (program said: ${program.stderr})` });
  const note = async () =>
    (await run('sqlite3', ['-readonly', '-cmd', '.timeout 5000', journalPath(desktop), 'SELECT note FROM mood_entries'])).stdout.replace(/\n$/, '');
  const dimmed = async () => {
    const seen = await desktop.pixel(await desktop.screenshot('editor'), origin[0] + BARE_CARD[0], origin[1] + BARE_CARD[1]);
    return seen.join() !== CARD.join();
  };

  let round = 0;
  for (const closer of closers) {
    for (let i = 0; i < closer.rounds; i++) {
      round += 1;
      // Opened once today's row is drawn (the first time) and the last editor is gone.
      await waitFor(async () => {
        if (!(await dimmed())) await desktop.click(...at(...TODAYS_NOTES).map(Number));
        return dimmed();
      }, { timeout: 30000, interval: 1000, what: 'the note editor' });
      // The box's top edge: the first bright pixel down the close button's column.
      const column = await desktop.pixels(await desktop.screenshot('box'), origin[0] + CLOSE_X, origin[1], 1, 200);
      const top = column.findIndex(([r]) => r > 215);
      assert.ok(top > 0, `no editor box in column ${CLOSE_X}`);
      const where = { close: at(CLOSE_X, top + 25), beside: at(...BESIDE_BOX) };

      const first = `round ${round} begins`;
      const rest = ` and ends at ${round}:${41 + round}:43`;
      await desktop.exec('xdotool', ['key', 'ctrl+a', 'type', '--delay', '15', first]);
      await waitFor(async () => (await note()) === first, { timeout: 10000, what: () => `"${first}" saved by itself` });
      // The second part at once, and the close straight after its last key.
      await desktop.exec('xdotool', ['mousemove', '--sync', ...closer.pointer(where)]);
      await desktop.exec('sh', ['-c', `xdotool type --delay 1 "$0" && xdotool ${closer.close}`, rest]);
      await waitFor(async () => !(await dimmed()), { timeout: 10000, what: `the editor closed by ${closer.name}` });
      await sleep(300);
      assert.equal(await note(), first + rest, `closed by ${closer.name}`);
    }
  }
  assert.ok(program.alive(), program.stderr);
});
