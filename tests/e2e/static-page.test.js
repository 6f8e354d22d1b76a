// The main window's page in Chromium through the test host: the document, its stylesheet and
// module script, and the bridge the host gives it (token, origins, events).
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, test } from 'node:test';

import { startHost, waitFor } from './lib/host.js';

let host;
let page;
let main; // the main window as the control endpoint reports it

before(async () => {
  host = await startHost({ env: { QUELTO_DB_URL: 'sqlite:e2e-static.db' } });
  main = await host.window('main');
  page = await host.openPage('main');
});

after(async () => {
  await host?.stop();
});

test('the main page loads its card, stylesheet and module script, and reaches the bridge', { timeout: 20000 }, async () => {
  assert.equal(await page.locator('main#app').count(), 1);
  const background = await page.$eval('main#app', (el) => getComputedStyle(el).backgroundColor);
  assert.equal(background, 'rgb(245, 240, 230)');
  // The module script ran: it built the five keys.
  await page.waitForFunction(() => document.querySelectorAll('#keypad button').length === 5);
  // A bridge round trip from the page's own origin, with the key the page was given.
  const url = await page.evaluate(async () => {
    const { key } = await (await fetch('/__zizo/meta')).json();
    const answer = await fetch('/__zizo/invoke', {
      method: 'POST',
      body: JSON.stringify({ key, cmd: 'get_db_url', args: {} }),
    });
    return (await answer.json()).ok;
  });
  assert.equal(url, 'sqlite:e2e-static.db');
  const crashes = host.consoleMessages(page).filter((m) => m.type === 'pageerror');
  assert.deepEqual(crashes, []);
});

test('a request the host cannot take is answered with an error', { timeout: 20000 }, async () => {
  const answers = await page.evaluate(async () => {
    const { key } = await (await fetch('/__zizo/meta')).json();
    const nested = (levels) => {
      let value = [];
      for (let i = 1; i < levels; i++) value = [value];
      return value;
    };
    const cases = [{ x: nested(40) }, { x: nested(1000) }, { note: 'a\ud83d' }];
    const out = [];
    for (const args of cases) {
      const answer = await fetch('/__zizo/invoke', {
        method: 'POST',
        body: JSON.stringify({ key, cmd: 'get_db_url', args }),
      });
      out.push(await answer.json());
    }
    return out;
  });
  assert.deepEqual(answers, [
    { ok: 'sqlite:e2e-static.db' },
    { error: 'invalid request: nested more than 1000 levels deep' },
    { error: 'invalid request: a lone surrogate in a string' },
  ]);
});

test('requests without the token, or that the host drops, are refused', { timeout: 20000 }, async () => {
  const { origin } = main;
  const cookie = { Cookie: `zizo_token=${host.info.token}` };
  const metaResponse = await fetch(`${origin}/__zizo/meta`, { headers: cookie });
  const { key } = await metaResponse.json();
  const cases = [
    ['page without a token', `${origin}/index.html`, {}],
    ['page with a wrong token', `${origin}/index.html?zizo_token=0000`, {}],
    ['meta with a wrong cookie', `${origin}/__zizo/meta`, { headers: { Cookie: 'zizo_token=x' } }],
    ['events without a token', `${origin}/__zizo/events`, {}],
    [
      'invoke without a token',
      `${origin}/__zizo/invoke`,
      { method: 'POST', headers: { Origin: origin }, body: JSON.stringify({ key, cmd: 'get_db_url', args: {} }) },
    ],
    [
      'invoke without the invoke key',
      `${origin}/__zizo/invoke`,
      {
        method: 'POST',
        headers: { ...cookie, Origin: origin },
        body: JSON.stringify({ key: 'not-the-key', cmd: 'get_db_url', args: {} }),
      },
    ],
    ['control without its header', `${host.info.control}/control`, { method: 'POST', body: '{"op":"windows"}' }],
  ];
  for (const [name, url, init] of cases) {
    const response = await fetch(url, init);
    assert.equal(response.status, 403, name);
  }
});

test('a call from another origin is refused by the access test', { timeout: 20000 }, async () => {
  const cookie = `zizo_token=${host.info.token}`;
  const { key } = await (await fetch(`${main.origin}/__zizo/meta`, { headers: { Cookie: cookie } })).json();
  const response = await fetch(`${main.origin}/__zizo/invoke`, {
    method: 'POST',
    headers: { Cookie: cookie, Origin: 'http://127.0.0.1:9', 'Content-Type': 'application/json' },
    body: JSON.stringify({ key, cmd: 'plugin:app|version', args: {} }),
  });
  assert.deepEqual(await response.json(), { error: 'Command plugin:app|version not allowed by ACL' });

  // A real page of another origin cannot read the invoke key.
  const foreign = http.createServer((_, res) => res.end('<!doctype html><title>elsewhere</title>'));
  await new Promise((r) => foreign.listen(0, '127.0.0.1', r));
  try {
    const other = await page.context().newPage();
    await other.goto(`http://127.0.0.1:${foreign.address().port}/`);
    const outcome = await other.evaluate(async (url) => {
      try {
        const r = await fetch(url, { credentials: 'include' });
        return `read ${await r.text()}`;
      } catch (e) {
        return `failed: ${e.name}`;
      }
    }, `${main.origin}/__zizo/meta`);
    assert.equal(outcome, 'failed: TypeError');
    await other.close();
  } finally {
    foreign.close();
  }
});

test('a natively emitted event reaches the page listener', { timeout: 20000 }, async () => {
  // The page's own bridge client holds one event stream; this second one listens the same way.
  const listening = page.evaluate(async () => {
    const meta = await (await fetch('/__zizo/meta')).json();
    const source = new EventSource('/__zizo/events');
    await new Promise((resolve) => {
      source.onopen = resolve;
    });
    const answer = await fetch('/__zizo/invoke', {
      method: 'POST',
      body: JSON.stringify({ key: meta.key, cmd: 'plugin:event|listen', args: { event: 'e2e-ping', target: { kind: 'Any' } } }),
    });
    const { ok: id } = await answer.json();
    window.__e2eListener = id;
    const messages = [];
    return new Promise((resolve) => {
      source.onmessage = (e) => {
        const m = JSON.parse(e.data);
        if (m.kind === 'event' && m.event === 'e2e-ping') messages.push(m);
        if (messages.length === 3) {
          source.close();
          resolve({ listener: id, messages });
        }
      };
    });
  });
  await waitFor(() => page.evaluate(() => window.__e2eListener !== undefined), { message: 'the listener' });
  for (const n of [1, 2, 3]) await host.control('emit', { event: 'e2e-ping', payload: { n, text: 'a\nb' } });
  const { listener, messages } = await listening;
  assert.deepEqual(
    messages,
    [1, 2, 3].map((n) => ({ kind: 'event', event: 'e2e-ping', id: listener, payload: { n, text: 'a\nb' } })),
  );
});

test('the control endpoint reports and moves windows, and the program exits with its code', { timeout: 20000 }, async () => {
  assert.equal(main.visible, true);
  assert.match(main.url, /^http:\/\/127\.0\.0\.1:\d+\/index\.html\?zizo_token=[0-9a-f]{32}$/);
  const moved = await host.control('move-window', { label: 'main', x: 12, y: 34 });
  assert.deepEqual(moved.position, { x: 12, y: 34 });
  await assert.rejects(host.control('move-window', { label: 'nope', x: 0, y: 0 }), /no window `nope`/);
  await host.control('quit', { code: 3 });
  assert.deepEqual(await host.exited, { code: 3, signal: null });
});

test('messages sent while no page listens wait for the next event stream', { timeout: 20000 }, async () => {
  const quiet = await startHost();
  try {
    const { origin } = await quiet.window('main');
    const cookie = `zizo_token=${quiet.info.token}`;
    const { key } = await (await fetch(`${origin}/__zizo/meta`, { headers: { Cookie: cookie } })).json();
    const call = async (cmd, args) =>
      (
        await fetch(`${origin}/__zizo/invoke`, {
          method: 'POST',
          headers: { Cookie: cookie, Origin: origin },
          body: JSON.stringify({ key, cmd, args }),
        })
      ).json();
    const { ok: id } = await call('plugin:event|listen', { event: 'early', target: { kind: 'Any' } });
    await quiet.control('emit', { event: 'early', payload: 'first' });

    const stream = await fetch(`${origin}/__zizo/events`, { headers: { Cookie: cookie } });
    assert.equal(stream.headers.get('content-type'), 'text/event-stream');
    const reader = stream.body.pipeThrough(new TextDecoderStream()).getReader();
    let text = '';
    while (!text.includes('\n\ndata: ') || !text.endsWith('\n\n')) text += (await reader.read()).value;
    await reader.cancel();
    const data = text.split('\n').filter((l) => l.startsWith('data: ')).map((l) => JSON.parse(l.slice(6)));
    assert.deepEqual(data, [{ kind: 'event', event: 'early', id, payload: 'first' }]);
  } finally {
    await quiet.stop();
  }
});
