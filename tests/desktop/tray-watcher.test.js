// A StatusNotifier watcher that loses the tray icon (as GNOME's extension sometimes does on two
// monitors): the program notices it is no longer among the watcher's items and registers again,
// a bounded number of times; a watcher that comes anew gets the icon once more.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

import { startDesktop, waitFor } from './lib/desktop.js';

const WATCHER = path.join(path.dirname(fileURLToPath(import.meta.url)), 'lib', 'stand-in-watcher.py');
// The first registration and the five more that a dropping watcher gets.
const BOUND = 6;
const registrations = (watcher) => watcher.stdout.split('\n').filter((l) => l.startsWith('registered ')).length;

for (const [mode, how] of [['forget', 'drops it without a word'], ['unregister', 'says it dropped it']]) {
  test(`a watcher that ${how} is asked again, ${BOUND - 1} times; a new watcher gets the icon`, async (t) => {
    const desktop = await startDesktop();
    t.after(() => desktop.stop());
    const dropping = desktop.spawn('watcher', '/usr/bin/python3', [WATCHER, mode]);
    await waitFor(() => dropping.stdout.includes('ready'), { what: 'the stand-in watcher' });
    const program = desktop.launch();
    await desktop.waitForWindow({ pid: program.pid, name: '^Quelto Zizo Rerired$' });

    await waitFor(() => registrations(dropping) >= BOUND, { timeout: 60000, what: `${BOUND} registrations` });
    // Past every look the program takes after a registration: no more.
    await sleep(mode === 'forget' ? 20000 : 3000);
    assert.equal(registrations(dropping), BOUND, dropping.stdout);
    const lines = program.stderr.split('\n').filter((l) => l.includes('not registered again'));
    assert.equal(lines.length, 1, program.stderr);
    assert.match(lines[0], /dropped the tray icon 6 times/);

    // A panel that restarts: its new watcher gets the icon, keeps it and is not asked again.
    await dropping.stop();
    const keeping = desktop.spawn('watcher', '/usr/bin/python3', [WATCHER, 'keep', 'given']);
    const item = await desktop.waitForTrayItem('main');
    assert.equal(await desktop.trayText(item, 'Title'), 'Quelto Zizo Rerired');
    await sleep(6000);
    assert.equal(registrations(keeping), 1, keeping.stdout);
    assert.ok(program.alive(), program.stderr);
  });
}
