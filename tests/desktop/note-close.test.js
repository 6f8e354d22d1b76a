// A note typed in the real window and closed a moment later keeps every character typed before
// the close, whatever closes the editor: its close button, a click beside its box, or Escape. What
// lets the close wait for those keys hands a script of the page no gesture of the user's.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { startDesktop, waitFor } from './lib/desktop.js';
import { CARD, clickKey, defaultPlace, journalPath, journalRows, startPageScripts } from './lib/page.js';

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

/** Today's row in the journal of the window at `origin`, then closeRound(closer, round). */
async function noteRounds(desktop, origin, said) {
  const at = (x, y) => [String(origin[0] + x), String(origin[1] + y)];
  await waitFor(async () => {
    if ((await journalRows(desktop)).length > 0) return true;
    await clickKey(desktop, origin, 3);
    return false;
  }, { timeout: 30000, interval: 1000, what: () => `a journal row (program said: ${said()})` });
  const note = async () =>
    (await run('sqlite3', ['-readonly', '-cmd', '.timeout 5000', journalPath(desktop), 'SELECT note FROM mood_entries'])).stdout.replace(/\n$/, '');
  const dimmed = async () => {
    const seen = await desktop.pixel(await desktop.screenshot('editor'), origin[0] + BARE_CARD[0], origin[1] + BARE_CARD[1]);
    return seen.join() !== CARD.join();
  };
  // Opened once today's row is drawn (the first time) and the last editor is gone; the note typed,
  // saved by itself, then more of it typed and the editor closed straight after its last key.
  return async (closer, round) => {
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
    await desktop.exec('xdotool', ['mousemove', '--sync', ...closer.pointer(where)]);
    await desktop.exec('sh', ['-c', `xdotool type --delay 1 "$0" && xdotool ${closer.close}`, rest]);
    await waitFor(async () => !(await dimmed()), { timeout: 10000, what: `the editor closed by ${closer.name}` });
    await sleep(300);
    assert.equal(await note(), first + rest, `closed by ${closer.name}`);
  };
}

test('a note closed right after typing keeps all of it', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const program = desktop.launch();
  await desktop.waitForWindow({ pid: program.pid });
  const closeRound = await noteRounds(desktop, defaultPlace(desktop), () => program.stderr);
  let round = 0;
  for (const closer of closers) {
    for (let i = 0; i < closer.rounds; i++) await closeRound(closer, ++round);
  }
  assert.ok(program.alive(), program.stderr);
});

/** An input method (IBus, with no engine of its own) for programs started after it. */
async function startInputMethod(desktop) {
  // On a socket path: its default address cannot be reached from the program's network namespace.
  const socket = path.join(desktop.runtimeDir, 'ibus-socket');
  const daemon = desktop.spawn('ibus-daemon', 'ibus-daemon',
    ['--single', '--panel=disable', '--emoji-extension=disable', `--address=unix:path=${socket}`],
    { env: { GSETTINGS_BACKEND: 'memory' } });
  await waitFor(() => existsSync(socket), { timeout: 15000, what: () => `IBus (${daemon.stderr})` });
  return { GTK_IM_MODULE: 'ibus', IBUS_ADDRESS: `unix:path=${socket}` };
}

test("a page script asking whether its keys are in gets no gesture, and the close still waits for them through an input method", async (t) => {
  const { desktop, probe, windowId, run: script } = await startPageScripts(t, { prepare: startInputMethod });
  // A script of the page that writes the clipboard at every key it can see; the page's own keeping
  // of the marker from other listeners is no bar to it.
  await script(`
    Event.prototype.stopImmediatePropagation = function () {};
    window.__hostile = { keys: [], writes: [] };
    const write = (why) => navigator.clipboard.writeText('hostile').then(() => why + ': written', (e) => why + ': ' + e.name);
    for (const type of ['keydown', 'keyup'])
      addEventListener(type, (e) => { __hostile.keys.push(e.key); __hostile.writes.push(write(type + ' ' + e.key)); }, true);
    return 'ok';
  `);
  // The probe's own scripts run as the user's gesture: the script waits until that has worn off,
  // then asks again and again, and writes after each answer too.
  const asked = JSON.parse(await script(`
    await new Promise((resolve) => setTimeout(resolve, 6000));
    const ask = () => __ZIZO_POST__(JSON.stringify({ key: __ZIZO_META__.key, cmd: 'typed_keys_in', args: {} }));
    const answers = [];
    for (let i = 0; i < 10; i++) {
      answers.push(await ask());
      __hostile.writes.push(navigator.clipboard.writeText('hostile').then(() => 'after asking: written', (e) => 'after asking: ' + e.name));
    }
    await new Promise((resolve) => setTimeout(resolve, 500));
    return JSON.stringify({ answers: [...new Set(answers)], keys: __hostile.keys, writes: [...new Set(await Promise.all(__hostile.writes))],
      active: navigator.userActivation.isActive });
  `));
  assert.deepEqual(asked, {
    answers: ['{"ok":{"in":true}}'], keys: [], writes: ['after asking: NotAllowedError'], active: false,
  });

  // The user's own clicks and keys: the close by the close button right after the last key.
  const g = await desktop.windowGeometry(windowId);
  const closeRound = await noteRounds(desktop, [g.x, g.y], () => probe.stderr);
  await closeRound(closers[0], 1);
  await closeRound(closers[0], 2);
  assert.ok(probe.alive(), probe.stderr);
});
