// The program's windows show only their own page. A link or a file that another program drags
// onto them is refused (the real program under metacity, the drag from a second X client), and
// a page's own attempts to leave (location, links, forms, window.open) leave it where it was
// (a window of the GTK backend driven by its page).
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import { buildDir, startDesktop, waitFor } from './lib/desktop.js';
import { CARD, WINDOW_WIDTH, clickKey, defaultPlace, journalRows } from './lib/page.js';

const SETTINGS_BUTTON = [WINDOW_WIDTH - 44 - 14, 24];

/** A loopback web server that counts the requests it gets; its page is red. */
async function foreignServer(t) {
  const server = createServer((request, response) => {
    server.requests.push(request.url);
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end('<body style="background:#f00"><script>window.webkit?.messageHandlers?.zizo?.postMessage(JSON.stringify({step:"foreign"}))</script>');
  });
  server.requests = [];
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => server.close(resolve)));
  return { server, url: `http://127.0.0.1:${server.address().port}/page.html` };
}

/** Where a window's inside is on screen, as the X server has it (xdotool adds a frame's offset twice). */
async function screenBox(desktop, windowId) {
  const out = await desktop.exec('xwininfo', ['-id', String(windowId)]);
  const value = (name) => Number(out.match(new RegExp(`${name}:\\s+(-?\\d+)`))[1]);
  return { x: value('Absolute upper-left X'), y: value('Absolute upper-left Y'), width: value('Width'), height: value('Height') };
}

/** Drags `uri` from a second program's window onto screen point `to`; resolves with that program's report. */
async function dropOn(desktop, uri, to) {
  const source = desktop.spawn('drag source', path.join(buildDir, 'drag_source'), [uri]);
  try {
    await waitFor(() => source.stdout.includes('ready\n'), { what: () => `the drag source (${source.stderr})` });
    const id = await desktop.waitForWindow({ name: '^Drag source$' });
    const g = await screenBox(desktop, id);
    const from = [g.x + 60, g.y + 60];
    // A window just mapped may not take the first press yet: pressed again until it has.
    await waitFor(async () => {
      const presses = source.stdout.split('pressed\n').length;
      await desktop.exec('xdotool', ['mousemove', '--sync', ...from.map(String), 'mousedown', '1']);
      if (await waitFor(() => source.stdout.split('pressed\n').length > presses, { timeout: 1000 }).catch(() => false)) return true;
      await desktop.exec('xdotool', ['mouseup', '1']);
      return false;
    }, { timeout: 20000, what: 'the drag source to take the press' });
    // In steps, as a hand moves: the drag starts once the pointer leaves the press's threshold,
    // and the window under the pointer learns of it on motion.
    for (let i = 1; i <= 12; i += 1) {
      const x = Math.round(from[0] + ((to[0] - from[0]) * i) / 12);
      const y = Math.round(from[1] + ((to[1] - from[1]) * i) / 12);
      await desktop.exec('xdotool', ['mousemove', '--sync', String(x), String(y)]);
    }
    await desktop.exec('xdotool', ['mousemove', '--sync', String(to[0] + 3), String(to[1] + 2)]);
    await desktop.exec('xdotool', ['mouseup', '1']);
    await waitFor(() => source.stdout.includes('drag ended\n'), { what: () => `the end of the drag (${source.stdout})` });
    return source.stdout;
  } finally {
    await source.stop();
  }
}

test('a link or a file dropped on either window does nothing', async (t) => {
  const desktop = await startDesktop({ windowManager: true });
  t.after(() => desktop.stop());
  const { server, url } = await foreignServer(t);
  const secret = path.join(desktop.home, 'notes.html');
  await writeFile(secret, '<body style="background:#f00">a file');
  const program = desktop.launch();
  await desktop.waitForWindow({ pid: program.pid });
  const origin = defaultPlace(desktop);
  await desktop.waitForPixel(origin[0] + 60, origin[1] + 20, CARD, { timeout: 90000 });

  const card = [origin[0] + 175, origin[1] + 250];
  for (const uri of [url, `file://${secret}`]) {
    const report = await dropOn(desktop, uri, card);
    assert.doesNotMatch(report, /data requested/, `the main window took the drop of ${uri}`);
  }
  // The page is still the program's: a press is stored.
  await waitFor(async () => {
    if ((await journalRows(desktop)).length > 0) return true;
    await clickKey(desktop, origin, 2);
    return false;
  }, { timeout: 30000, interval: 1000, what: () => `a journal row (program said: ${program.stderr})` });
  assert.equal((await journalRows(desktop))[0][0], 3);

  await desktop.click(origin[0] + SETTINGS_BUTTON[0], origin[1] + SETTINGS_BUTTON[1]);
  const settings = await desktop.waitForWindow({ name: '^Quelto Zizo Rerired Settings$' });
  const g = await screenBox(desktop, settings);
  const report = await dropOn(desktop, url, [g.x + Math.round(g.width / 2), g.y + Math.round(g.height / 2)]);
  assert.doesNotMatch(report, /data requested/, 'the settings window took the drop');

  assert.deepEqual(server.requests, []);
  const shot = await desktop.screenshot('after-drops');
  assert.deepEqual(await desktop.pixel(shot, origin[0] + 60, origin[1] + 20), CARD);
  assert.ok(program.alive(), program.stderr);
});

test('a page cannot take its window to another address', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const { server, url } = await foreignServer(t);
  const probe = desktop.spawn('navigation probe', path.join(buildDir, 'navigation_probe'), [url]);
  const messages = () => probe.stdout.split('\n').filter((l) => l.startsWith('message '))
    .map((l) => {
      const [, origin, body] = l.match(/^message (\S+) (.*)$/);
      return { origin, ...JSON.parse(body) };
    });
  // The page tries each way in turn and reports after each; at the end it reloads itself.
  const ways = ['location', 'location-replace', 'file', 'data', 'link', 'link-blank', 'form', 'window-open'];
  await waitFor(() => messages().filter((m) => m.step === 'loaded').length === 2 || messages().some((m) => m.step === 'foreign'), {
    timeout: 60000,
    what: () => `the probe's page to finish (${probe.stdout} ${probe.stderr.slice(-2000)})`,
  });
  const seen = messages();
  const first = seen[0];
  assert.equal(first.step, 'loaded');
  assert.deepEqual(seen.map((m) => [m.origin, m.step, m.token, m.href]), [
    ['zizo://localhost', 'loaded', first.token, 'zizo://localhost/index.html'],
    ...ways.map((way) => ['zizo://localhost', way, first.token, 'zizo://localhost/index.html']),
    // Its own address it may still go to.
    ['zizo://localhost', 'loaded', seen.at(-1).token, 'zizo://localhost/index.html?again'],
  ]);
  assert.notEqual(seen.at(-1).token, first.token);
  assert.equal(seen.find((m) => m.step === 'window-open').opened, false);
  assert.deepEqual(server.requests, []);
});
