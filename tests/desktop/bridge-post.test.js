// Long bridge messages in the real program's window (GTK backend): the page's transport posts them
// to the private scheme, where they get the host's own answer and its refusal over the bound; a
// post without the invoke key, or from a frame of another origin in the page (a window of the
// backend whose page has one), reaches no command.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { buildDir, startDesktop, waitFor } from './lib/desktop.js';
import { redFrameShown, startPageScripts } from './lib/page.js';

const REFUSAL = '{"error":"invalid request: larger than 64 MiB"}';

test('a long call gets its answer from the host, and one over the bound its refusal', async (t) => {
  const { desktop, probe, windowId, run } = await startPageScripts(t);
  // Eight frames of 64 x 64: the first red, held (reduced motion), the others noise that makes the
  // strip's text far longer than a key press's message.
  const sent = JSON.parse(await run(`
    const W = 64, FRAMES = 8;
    const canvas = document.createElement('canvas');
    canvas.width = W;
    canvas.height = W * FRAMES;
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#e01010';
    ctx.fillRect(0, 0, W, W);
    const noise = ctx.createImageData(W, W * (FRAMES - 1));
    for (let i = 0; i < noise.data.length; i++) noise.data[i] = (Math.random() * 256) | 0;
    ctx.putImageData(noise, 0, W);
    const png = canvas.toDataURL('image/png');
    const text = JSON.stringify({ key: __ZIZO_META__.key, cmd: 'show_badge_frames', args: {
      strip: png.slice(png.indexOf(',') + 1), frames: FRAMES, x: 0, y: 0, width: 64, height: 64, reducedMotion: true } });
    return JSON.stringify({ length: text.length, answer: await __ZIZO_POST__(text) });
  `));
  assert.ok(sent.length > 128 * 1024, `the call is ${sent.length} long`);
  assert.equal(sent.answer, '{"ok":{"drawn":true}}');
  // The window shows the strip's first frame over the page's corner.
  await redFrameShown(desktop, windowId);

  // Refused in the page (longer than the bound in UTF-16 units), and by the host (within it in
  // UTF-16 units, over it in UTF-8 bytes).
  const refusals = JSON.parse(await run(`
    const call = (pad) => __ZIZO_POST__(JSON.stringify({ key: __ZIZO_META__.key, cmd: 'get_sound_enabled', args: { pad } }));
    return JSON.stringify([await call('x'.repeat(65 << 20)), await call('\\u00e9'.repeat(34 << 20))]);
  `, 120000));
  assert.deepEqual(refusals, [REFUSAL, REFUSAL]);
  assert.equal(await run(`return __ZIZO_POST__(JSON.stringify({ key: __ZIZO_META__.key, cmd: 'get_sound_enabled', args: { pad: 'x'.repeat(1 << 20) } }))`), '{"ok":true}');
  assert.ok(probe.alive(), probe.stderr);
});

test('a post without the invoke key reaches no command', async (t) => {
  const { desktop, run } = await startPageScripts(t);
  // The program's first start turns its login item on; the posts below turn it off.
  const loginItem = path.join(desktop.home, '.config', 'autostart', 'com.tamsel.app.desktop');
  await waitFor(() => existsSync(loginItem), { what: 'the login item' });
  const post = (message) => `return fetch('zizo://localhost/__zizo/invoke', { method: 'POST', body: JSON.stringify(${message}) })
    .then((r) => r.text(), (e) => 'failed: ' + e.name)`;
  const off = "{ cmd: 'set_autostart_enabled', args: { enabled: false } }";

  assert.equal(await run(post(off)), 'failed: TypeError');
  assert.ok(existsSync(loginItem), 'a post without the key turned the login item off');
  assert.equal(await run(post(`{ key: __ZIZO_META__.key, ...${off} }`)), '{"ok":null}');
  assert.ok(!existsSync(loginItem), 'the page\'s own post did not turn the login item off');
});

test('a post from a frame of another origin in the page is refused before it is read', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const probe = desktop.spawn('bridge post probe', path.join(buildDir, 'bridge_post_probe'));
  const said = () => probe.stdout.split('\n').filter(Boolean);
  const reports = () => said().filter((l) => l.startsWith('message ') && l.includes('"report"'))
    .map((l) => JSON.parse(l.slice(l.indexOf(' {') + 1)));
  await waitFor(() => reports().length === 2, {
    what: () => `the page's reports (${probe.stdout} ${probe.stderr.slice(-1000)})`,
  });
  assert.deepEqual(reports(), [
    { report: 'frame', text: 'failed: TypeError' },
    { report: 'page', text: '{"ok":"taken"}' },
  ]);
  // Of the two posts only the page's reached the bridge.
  assert.deepEqual(said().filter((l) => !l.includes('"report"')), ['ready', 'message zizo://localhost {"cmd":"posted"}']);
  assert.match(probe.stderr, /bridge: refused a message posted from null into the page of zizo:\/\/localhost/);
});
