// Starting the program again while it runs: the new start hands over to the running program,
// which shows and focuses its main window, and ends with 0.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startDesktop, waitFor } from './lib/desktop.js';

test('a second start shows the running program\'s hidden window and ends', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const first = desktop.launch();
  const windowId = await desktop.waitForWindow({ pid: first.pid });
  await waitFor(async () => (await desktop.mapState(windowId)) === 'IsViewable', { timeout: 15000, what: 'the window shown' });
  await desktop.key('alt+space');
  await waitFor(async () => (await desktop.mapState(windowId)) === 'IsUnMapped', { timeout: 10000, what: 'the window hidden' });

  const second = desktop.launch();
  await waitFor(() => !second.alive(), { timeout: 20000, what: 'the second start to end' });
  assert.equal(second.exitCode, 0, `second start: ${second.stderr}`);
  await waitFor(async () => (await desktop.mapState(windowId)) === 'IsViewable', { timeout: 10000, what: 'the window shown again' });
  assert.equal(String(await desktop.inputFocus()), String(windowId));
  assert.ok(first.alive(), 'the running program goes on');
});
