// A logout (SIGTERM) ends the program whenever it comes: at any moment of the start, and also
// when the program was launched with the session's signals blocked or ignored, as a launcher
// that starts programs from one of its own threads may leave them. Once the program catches the
// signal, the run ends through its own clean-up, with status 0. A SIGINT the parent left ignored
// (a script's background job) stays ignored.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';

import { loopbackOnly, programPath, startDesktop, waitFor } from './lib/desktop.js';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Starts in the loop; ZIZO_SIGNAL_STARTS raises it for a longer hunt (the fault was seen about
// once in 440 starts).
const STARTS = Number(process.env.ZIZO_SIGNAL_STARTS ?? 12);
const END_WITHIN_MS = 20000;

/** Whether process `pid` has `signal` (a number) in its mask `field` (SigCgt, SigIgn) now. */
async function inMask(pid, field, signal) {
  const status = await readFile(`/proc/${pid}/status`, 'utf8').catch(() => '');
  const mask = status.match(new RegExp(`^${field}:\\s*([0-9a-f]+)`, 'm'))?.[1];
  return mask !== undefined && (BigInt(`0x${mask}`) & (1n << BigInt(signal - 1))) !== 0n;
}
const catchesTerm = (pid) => inMask(pid, 'SigCgt', 15);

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

test('a SIGINT ends the program, unless its parent left SIGINT ignored, as a script\'s background job does', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  // Left as it came, Ctrl+C ends the run through its clean-up.
  const plain = desktop.launch();
  await desktop.waitForWindow({ pid: plain.pid });
  await waitFor(() => inMask(plain.pid, 'SigCgt', 2), { what: 'the program to catch SIGINT' });
  process.kill(plain.pid, 'SIGINT');
  assert.ok(await ended(plain), `still running ${END_WITHIN_MS} ms after SIGINT: ${plain.stderr.slice(-1500)}`);
  assert.equal(plain.exitCode, 0, plain.stderr);

  // `program &` in a script: SIGINT ignored from the start, and for the whole run, so a SIGINT at
  // any moment, before the program runs code of its own or after its loop has begun, is lost.
  // Ignored before the way to loopback alone is made, which then inherits it.
  const job = (name) =>
    desktop.spawn(name, '/bin/sh', ['-c', 'trap "" INT; exec "$0" "$@"', ...loopbackOnly.prefix, programPath], { env: loopbackOnly.env });
  for (const wait of [0, 40, 120, 400]) {
    const program = job(`ignoring ${wait}`);
    // From the trap on, through every exec that follows.
    await waitFor(() => inMask(program.pid, 'SigIgn', 2), { interval: 2, what: 'the job to ignore SIGINT' });
    await sleep(wait);
    process.kill(program.pid, 'SIGINT');
    await desktop.waitForWindow({ pid: program.pid });
    await waitFor(() => catchesTerm(program.pid), { what: 'the program to catch SIGTERM' });
    process.kill(program.pid, 'SIGINT');
    await sleep(1000);
    assert.ok(program.alive(), `SIGINT ${wait} ms after the start ended it: ${program.stderr.slice(-1500)}`);
    assert.ok(await inMask(program.pid, 'SigIgn', 2), 'SIGINT no longer ignored');
    // A logout still ends it.
    process.kill(program.pid, 'SIGTERM');
    assert.ok(await ended(program), `still running ${END_WITHIN_MS} ms after SIGTERM: ${program.stderr.slice(-1500)}`);
    assert.equal(program.exitCode, 0, program.stderr);
  }
});
