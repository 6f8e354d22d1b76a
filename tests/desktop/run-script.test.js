// scripts/run without a display, started from a shell in a terminal (tmux) that is then closed:
// its hidden X server, its session bus and the program end with it, as they do for Ctrl+C. Every process of the run
// carries a mark in its environment, so what is left after the terminal has gone can be found.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { buildDir, loopbackOnly, waitFor } from './lib/desktop.js';

const run = promisify(execFile);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

/** [{pid, name}] of the processes whose environment holds `mark`. */
async function marked(mark) {
  const found = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const environ = await readFile(`/proc/${entry}/environ`, 'latin1');
      if (!environ.split('\0').includes(mark)) continue;
      const name = (await readFile(`/proc/${entry}/comm`, 'utf8')).trim();
      const state = (await readFile(`/proc/${entry}/stat`, 'utf8')).split(') ')[1]?.[0];
      if (state !== 'Z') found.push({ pid: Number(entry), name });
    } catch {
      // Ended meanwhile, or not ours to read.
    }
  }
  return found;
}

const names = (processes) => [...new Set(processes.map((p) => p.name))].sort().join(', ');

/**
 * Starts scripts/run from a shell in a terminal of its own and waits until the program runs.
 * Resolves with {tmux(...args), marked()}: the terminal's commands, and the run's processes.
 */
async function startRun(t) {
  const work = await mkdtemp(path.join(tmpdir(), 'zizo-run-'));
  const home = path.join(work, 'home');
  const runtime = path.join(work, 'run');
  await mkdir(home);
  await mkdir(runtime, { mode: 0o700 });
  const socket = path.join(work, 'tmux.sock');
  const mark = `ZIZO_RUN_TEST=${randomBytes(8).toString('hex')}`;
  const env = { ...process.env, ...loopbackOnly.env };
  for (const k of ['DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'XAUTHORITY', 'TMUX'])
    delete env[k];
  Object.assign(env, {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local', 'share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_RUNTIME_DIR: runtime,
    // The program is built already; the script only finds it so.
    BUILD_DIR: buildDir,
    [mark.split('=')[0]]: mark.split('=')[1],
  });
  const tmux = (...args) => run('tmux', ['-S', socket, ...args], { env, cwd: root });
  t.after(async () => {
    // Whatever the test left running, by its id.
    for (const { pid } of await marked(mark)) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {}
    }
    await rm(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  });

  // A terminal with a shell, where the user types the command. Its server, and with it the
  // script and all it starts, reach only this machine.
  const [wrapper, ...wrapperArgs] = loopbackOnly.prefix;
  const command = ['tmux', '-S', socket, 'new-session', '-d', '-x', '160', '-y', '40', 'bash --norc --noprofile -i'];
  await run(wrapper ?? command[0], [...wrapperArgs, ...(wrapper ? command : command.slice(1))], { env, cwd: root });
  await tmux('send-keys', 'scripts/run', 'Enter');
  let shown = '';
  const screen = async () => (shown = (await tmux('capture-pane', '-p').catch(() => ({ stdout: shown }))).stdout);
  await waitFor(async () => /run: kill \d+/.test(await screen()), {
    timeout: 120000,
    what: () => `scripts/run to start the program: ${shown}`,
  });
  // Running: the program (its web process too), the X server and the session bus.
  let seen = '';
  await waitFor(async () => {
    seen = names(await marked(mark));
    return ['Xvfb', 'dbus-daemon', 'quelto-zizo-rer', 'WebKitWebProces'].every((n) => seen.includes(n));
  }, { timeout: 60000, what: () => `the run's processes (${seen}): ${shown}` });
  return { tmux, marked: () => marked(mark), screen };
}

const endings = [
  // The terminal goes: its hangup reaches the whole foreground group at once.
  ['closing the terminal', (run) => run.tmux('kill-server')],
  // Ctrl+C: an interrupt to the whole foreground group; the shell stays.
  ['Ctrl+C', (run) => run.tmux('send-keys', 'C-c')],
];

// scripts/run sets up first; with the page's packages behind the lock file that would be an
// `npm ci` inside the test's network of loopback alone, which fails after removing node_modules.
const stale = (() => {
  const read = (file) => {
    try {
      return readFileSync(path.join(root, file), 'utf8');
    } catch {
      return null;
    }
  };
  return read('package-lock.json') !== read('node_modules/.setup-stamp') &&
    'node_modules is not set up from package-lock.json (run scripts/setup first)';
})();

for (const [name, end] of endings) {
  test(`${name} ends scripts/run with its program, its X server and its session bus`, { timeout: 180000, skip: stale }, async (t) => {
    const started = await startRun(t);
    await end(started);
    let left = [];
    await waitFor(async () => (left = (await started.marked()).filter((p) => !/^(bash|tmux)/.test(p.name))).length === 0,
      { timeout: 60000 }).catch(() => {});
    assert.deepEqual(left, [], `left running after ${name}: ${names(left)}`);
  });
}
