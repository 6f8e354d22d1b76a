// A logout (SIGTERM) ends the program whenever it comes: at any moment of the start, and also
// when the program was launched with the session's signals blocked or ignored, as a launcher
// that starts programs from one of its own threads may leave them. Once the program catches the
// signal, the run ends through its own clean-up, with status 0.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';

import { programPath, startDesktop, waitFor } from './lib/desktop.js';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Starts in the loop; ZIZO_SIGNAL_STARTS raises it for a longer hunt (the fault was seen about
// once in 440 starts).
const STARTS = Number(process.env.ZIZO_SIGNAL_STARTS ?? 12);
const END_WITHIN_MS = 20000;

/** Whether process `pid` catches SIGTERM now (bit 15 of SigCgt). */
async function catchesTerm(pid) {
  const status = await readFile(`/proc/${pid}/status`, 'utf8').catch(() => '');
  const mask = status.match(/^SigCgt:\s*([0-9a-f]+)/m)?.[1];
  return mask !== undefined && (BigInt(`0x${mask}`) & (1n << 14n)) !== 0n;
}

const ended = (program) => Promise.race([program.exited.then(() => true), sleep(END_WITHIN_MS).then(() => false)]);

test(`a SIGTERM at any moment of ${STARTS} starts ends the program`, async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  for (let i = 0; i < STARTS; i += 1) {
    const program = desktop.launch();
    // Every other start is signalled at a moment of its first second, however far it has come;
    // the others once the program catches the signal, and up to 1.5 s later: while it is being
    // built, its loop starting, its page loading.
    const early = i % 2 === 0;
    const wait = Math.round(Math.random() * (early ? 1000 : 1500));
    if (!early) await waitFor(() => catchesTerm(program.pid), { interval: 5, what: 'the program to catch SIGTERM' });
    await sleep(wait);
    const caught = await catchesTerm(program.pid);
    process.kill(program.pid, 'SIGTERM');
    const moment = `start ${i + 1}, SIGTERM ${wait} ms ${early ? 'after the start' : 'after it was caught'}`;
    assert.ok(await ended(program), `${moment}: still running ${END_WITHIN_MS} ms later: ${program.stderr.slice(-1500)}`);
    // Before the program catches it (while the loader maps its libraries), the signal's default
    // action ends the process; after, the run ends through its clean-up.
    if (caught) assert.equal(program.exitCode, 0, `${moment}: ended by ${program.signal} ${program.stderr.slice(-1500)}`);
  }
});

test('a SIGTERM ends a program launched with the session signals blocked and ignored', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const launcher = [
    'import os, signal, sys',
    'signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT, signal.SIGHUP})',
    'signal.signal(signal.SIGTERM, signal.SIG_IGN)',
    'os.execv(sys.argv[1], [sys.argv[1]])',
  ].join('\n');
  // The launcher becomes the program: same process id.
  const program = desktop.spawn('program', '/usr/bin/python3', ['-c', launcher, programPath]);
  await desktop.waitForWindow({ pid: program.pid });
  await waitFor(() => catchesTerm(program.pid), { what: 'the program to catch SIGTERM' });
  process.kill(program.pid, 'SIGTERM');
  assert.ok(await ended(program), `still running ${END_WITHIN_MS} ms after SIGTERM: ${program.stderr.slice(-1500)}`);
  assert.equal(program.exitCode, 0, program.stderr);
});
