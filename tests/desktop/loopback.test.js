// The real program as the tests and benchmarks start it (a default build asks its update host on
// the internet at every start) reaches nothing beyond this machine, and nor do the web processes
// it starts, WebKit's network process among them.
import assert from 'node:assert/strict';
import { readFile, readlink } from 'node:fs/promises';
import { test } from 'node:test';

import { loopbackOnly, startDesktop } from './lib/desktop.js';

/** `pid` and every process below it. */
async function tree(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i += 1) {
    const children = await readFile(`/proc/${all[i]}/task/${all[i]}/children`, 'utf8').catch(() => '');
    all.push(...children.trim().split(/\s+/).filter(Boolean).map(Number));
  }
  return all;
}

/** The network interfaces that process `pid` sees. */
async function interfaces(pid) {
  const dev = await readFile(`/proc/${pid}/net/dev`, 'utf8');
  return dev.split('\n').slice(2).map((l) => l.split(':')[0].trim()).filter(Boolean);
}

test('the program that the tests start, and its web processes, reach only this machine', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const program = desktop.launch();
  await desktop.waitForWindow({ pid: program.pid });
  const processes = await tree(program.pid);
  const names = await Promise.all(processes.map((p) => readFile(`/proc/${p}/comm`, 'utf8').then((n) => n.trim())));
  assert.ok(names.includes('WebKitNetworkPr'), names.join(', '));
  if (loopbackOnly.prefix.length) {
    const ours = await readlink('/proc/self/ns/net');
    for (const [i, pid] of processes.entries()) {
      assert.notEqual(await readlink(`/proc/${pid}/ns/net`), ours, `${names[i]} shares the tests' network`);
      const seen = await interfaces(pid);
      assert.ok(seen.every((name) => name === 'lo'), `${names[i]} sees ${seen.join(', ')}`);
    }
  } else {
    // No namespace to be had here: every request goes to a closed loopback port as its proxy.
    for (const pid of processes) {
      const environ = (await readFile(`/proc/${pid}/environ`, 'utf8')).split('\0');
      assert.ok(environ.includes('https_proxy=http://127.0.0.1:9'), `process ${pid} has no loopback proxy`);
    }
  }
  assert.ok(program.alive(), program.stderr);
});
