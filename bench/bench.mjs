// The benchmarks behind bench/run: each one measured, then one table printed (and written to
// bench/RESULTS.md with the machine's description when it differs from what is there).
//
// The real program and the bare web view (bench/baseline_webview) run on one throw-away desktop
// (Xvfb + a private session bus, tests/desktop/lib/desktop.js); Chromium drives the page through
// the e2e test host (tests/e2e/lib/host.js). Screen timings come from bench/screen_probe, which
// polls the X screen's pixels, so both programs are timed to what a user would see.
import { execFileSync, execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import { buildDir, programPath, startDesktop } from '../tests/desktop/lib/desktop.js';
import { startHost, waitFor } from '../tests/e2e/lib/host.js';

const run = promisify(execFile);
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const distDir = path.join(root, 'dist');
const resultsFile = path.join(root, 'bench', 'RESULTS.md');
const probe = path.join(buildDir, 'screen_probe');
const baseline = [path.join(buildDir, 'baseline_webview'), distDir];
const product = [programPath];

// Where the main window sits on the 1280 x 800 screen (350 wide, 40 px from the right edge,
// its top 410 px above the bottom) and what is drawn there.
const CARD_PIXEL = [900, 540]; // the card's left margin beside the history header
const KEY_TERRIBLE = [945, 475]; // the centre of the first key
const KEY_EXCELLENT = [1185, 475]; // the centre of the last key
const HISTORY_RECT = [895, 540, 340, 170]; // the history list, today's row on top
// Painted: the card's colour in its margin, and a key (neither card nor empty screen) drawn.
const PAINTED = [
  `${CARD_PIXEL[0]}:${CARD_PIXEL[1]}:=f5f0e6`,
  `${KEY_TERRIBLE[0]}:${KEY_TERRIBLE[1]}:~f5f0e6`,
  `${KEY_TERRIBLE[0]}:${KEY_TERRIBLE[1]}:~000000`,
].join(',');

const STARTUP_RUNS = 10;
const WARM_UPS = 2;
const IDLE_MS = 60000;
const PRESSES = 40; // in Chromium
const WEBKIT_PRESSES = 20; // each one redraws for seconds there
const JOURNAL_DAYS = 3650;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const log = (...a) => console.error('bench:', ...a);

function quantile(values, q) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(s.length * q))];
}
const median = (v) => quantile(v, 0.5);
const p95 = (v) => quantile(v, 0.95);

// --- the process tree and /proc -------------------------------------------------------------

function children(pid) {
  const found = [];
  let tasks = [];
  try {
    tasks = fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    return found;
  }
  for (const tid of tasks) {
    try {
      const text = fs.readFileSync(`/proc/${pid}/task/${tid}/children`, 'utf8').trim();
      if (text) found.push(...text.split(/\s+/).map(Number));
    } catch {}
  }
  return found;
}

function tree(pid) {
  const all = [];
  const queue = [pid];
  while (queue.length) {
    const p = queue.shift();
    all.push(p);
    queue.push(...children(p));
  }
  return all;
}

function pssKiB(pids) {
  let total = 0;
  for (const pid of pids) {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    total += Number(text.match(/^Pss:\s+(\d+)/m)[1]);
  }
  return total;
}

const TICK_MS = 1000 / Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());

// utime + stime of every process in the tree, in ms.
function cpuMs(pids) {
  let ticks = 0;
  for (const pid of pids) {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    ticks += Number(fields[11]) + Number(fields[12]);
  }
  return ticks * TICK_MS;
}

const alive = (pid) => fs.existsSync(`/proc/${pid}`);

// --- the desktop ------------------------------------------------------------------------------

/** Starts `command` under the screen probe; resolves once the keypad is painted. */
async function launchPainted(desktop, command, { timeout = 90000 } = {}) {
  const child = desktop.spawn('probe', probe, ['launch', PAINTED, String(timeout), '--', ...command], {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  await waitFor(() => child.stdout.includes('\n') || !child.alive(), {
    timeout: timeout + 5000,
    message: 'the screen probe',
  });
  const [state, value, pid] = child.stdout.trim().split(/\s+/);
  if (state !== 'painted') {
    child.proc.stdin.end();
    await child.exited;
    throw new Error(`${path.basename(command[0])} was not painted (${state}): ${child.stderr.slice(-2000)}`);
  }
  const programPid = Number(pid);
  return {
    ms: Number(value),
    pid: programPid,
    async stop() {
      const pids = tree(programPid);
      child.proc.stdin.end();
      await child.exited;
      await waitFor(() => pids.every((p) => !alive(p)), { timeout: 10000, message: 'the tree to end' });
    },
  };
}

async function startupAndMemory(desktop) {
  const kinds = { program: product, baseline };
  const times = { program: [], baseline: [] };
  const pss = { program: [], baseline: [] };
  for (let i = 0; i < WARM_UPS + STARTUP_RUNS; i++) {
    // Interleaved, so that a busy spell of the machine falls on both alike.
    for (const kind of i % 2 ? ['baseline', 'program'] : ['program', 'baseline']) {
      const started = await launchPainted(desktop, kinds[kind]);
      await sleep(3000); // settled: the journal loaded, the start-up calls answered
      if (i >= WARM_UPS) {
        times[kind].push(started.ms);
        pss[kind].push(pssKiB(tree(started.pid)));
      }
      await started.stop();
    }
    log(`start-up run ${i + 1}/${WARM_UPS + STARTUP_RUNS}`);
  }
  return { times, pss };
}

async function isShown(desktop, pid) {
  const out = await desktop.exec('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(pid)]).catch(() => '');
  for (const id of out.trim().split('\n').filter(Boolean)) {
    const g = await desktop.windowGeometry(id).catch(() => null);
    if (g && g.width >= 300) return true;
  }
  return false;
}

async function idleCpu(pid, ms) {
  const pids = tree(pid);
  const before = cpuMs(pids);
  await sleep(ms);
  return cpuMs(pids) - before;
}

async function idle(desktop) {
  const base = await launchPainted(desktop, baseline);
  await sleep(5000);
  const baselineShown = await idleCpu(base.pid, IDLE_MS);
  await base.stop();
  log('idle: baseline measured');

  const prog = await launchPainted(desktop, product);
  await sleep(5000);
  const shown = await idleCpu(prog.pid, IDLE_MS);
  log('idle: program shown measured');
  await desktop.key('alt+space');
  await waitFor(async () => !(await isShown(desktop, prog.pid)), { timeout: 10000, message: 'the window to hide' });
  await sleep(2000);
  const hidden = await idleCpu(prog.pid, IDLE_MS);
  await prog.stop();
  log('idle: program hidden measured');
  return { baselineShown, shown, hidden };
}

// --- the ten-year journal ---------------------------------------------------------------------

// Every day of the ten years before today holds a row, every tenth day three, every third a
// note; the schema is the one the program's own migrations made in `file`.
function fillJournal(file) {
  const migrated = execFileSync('sqlite3', [file, 'SELECT count(*) FROM schema_migrations']).toString().trim();
  if (migrated !== '3') throw new Error(`journal ${file} is not migrated (${migrated})`);
  const sql = `
    DELETE FROM mood_entries;
    WITH RECURSIVE d(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM d WHERE n < ${JOURNAL_DAYS}),
      r(k) AS (VALUES (0), (1), (2))
    INSERT INTO mood_entries (mood, created_at, note, local_date)
    SELECT 1 + (n + k) % 5,
           date('now', 'localtime', '-' || n || ' days') || printf('T%02d:15:00.000Z', 9 + 4 * k),
           CASE WHEN n % 3 = 0 THEN 'a short note about the day' END,
           date('now', 'localtime', '-' || n || ' days')
    FROM d JOIN r ON k = 0 OR n % 10 = 0;
    SELECT count(DISTINCT local_date) FROM mood_entries;`;
  const days = execFileSync('sqlite3', [file], { input: sql }).toString().trim();
  if (Number(days) !== JOURNAL_DAYS) throw new Error(`journal holds ${days} days`);
}

async function pressesInWebKit(desktop) {
  const journal = path.join(desktop.home, '.config', 'com.tamsel.app', 'moods.db');
  if (!fs.existsSync(journal)) {
    const first = await launchPainted(desktop, product);
    await waitFor(() => fs.existsSync(journal), { timeout: 20000, message: 'the journal file' });
    await sleep(2000);
    await first.stop();
  }
  fillJournal(journal);
  const prog = await launchPainted(desktop, product);
  await sleep(8000); // the first history draw of ten years
  const out = await desktop.exec(
    probe,
    ['press', String(WEBKIT_PRESSES + 2), HISTORY_RECT.join(','), KEY_TERRIBLE.join(','), KEY_EXCELLENT.join(',')],
    { timeout: 600000 },
  );
  await prog.stop();
  const lines = out.trim().split('\n').slice(2); // the first presses warm the page's code up
  if (lines.some((l) => !/^press ([\d.]+|timeout)$/.test(l))) throw new Error(`presses: ${out}`);
  // A press with no change on screen within 20 s counts as infinitely slow.
  return lines.map((l) => (l === 'press timeout' ? Infinity : Number(l.split(' ')[1])));
}

// --- Chromium through the test host -----------------------------------------------------------

async function chromium() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'zizo-bench-host-'));
  const env = { HOME: home, XDG_CONFIG_HOME: path.join(home, 'config'), XDG_DATA_HOME: path.join(home, 'data') };
  for (const dir of [env.XDG_CONFIG_HOME, env.XDG_DATA_HOME]) fs.mkdirSync(dir);
  const journal = path.join(env.XDG_CONFIG_HOME, 'com.tamsel.app', 'moods.db');
  try {
    let host = await startHost({ env });
    let page = await host.openPage('main');
    await waitFor(() => fs.existsSync(journal), { timeout: 20000, message: 'the journal file' });
    await page.waitForFunction(() => document.querySelectorAll('#history .day').length > 0, null, { timeout: 20000 });
    await host.stop();
    fillJournal(journal);

    host = await startHost({ env });
    page = await host.openPage('main');
    await page.waitForFunction(
      (days) => document.querySelectorAll('#history .day').length >= days,
      JOURNAL_DAYS,
      { timeout: 60000 },
    );

    const roundTrips = await page.evaluate(async (runs) => {
      const meta = globalThis.__ZIZO_META__ ?? (await (await fetch('/__zizo/meta', { credentials: 'same-origin' })).json());
      const message = JSON.stringify({ key: meta.key, cmd: 'get_sound_enabled', args: {} });
      const times = [];
      for (let i = 0; i < runs + 50; i++) {
        const start = performance.now();
        const response = await fetch('/__zizo/invoke', {
          method: 'POST',
          credentials: 'same-origin',
          headers: { 'Content-Type': 'application/json' },
          body: message,
        });
        const answer = JSON.parse(await response.text());
        if (!Object.hasOwn(answer, 'ok')) throw new Error(JSON.stringify(answer));
        if (i >= 50) times.push(performance.now() - start);
      }
      return times;
    }, 500);

    // A press is timed to the first frame after the history's redraw (the frame's rendering
    // done: a message posted from its animation-frame callback runs after it).
    const presses = await page.evaluate(async (runs) => {
      const keys = document.querySelectorAll('#keypad .key');
      const history = document.getElementById('history');
      const nextFrameDone = () =>
        new Promise((resolve) =>
          requestAnimationFrame(() => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => resolve(performance.now());
            channel.port2.postMessage(0);
          }),
        );
      const times = [];
      for (let i = 0; i < runs + 4; i++) {
        const key = keys[i % 2 ? 4 : 0];
        const redrawn = new Promise((resolve) => {
          const observer = new MutationObserver(() => {
            observer.disconnect();
            resolve(nextFrameDone());
          });
          observer.observe(history, { childList: true });
        });
        const start = performance.now();
        key.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, isPrimary: true, button: 0 }));
        const end = await redrawn;
        if (i >= 4) times.push(end - start);
        await new Promise((r) => setTimeout(r, 150));
      }
      return times;
    }, PRESSES);
    await host.stop();
    return { roundTrips, presses };
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
}

// --- the native benchmarks --------------------------------------------------------------------

async function native() {
  const { stdout: sqlOut } = await run(path.join(buildDir, 'sql_bench'), [], { timeout: 300000 }).catch((e) => e);
  const read = sqlOut.match(/latest-per-day read:\s+median ([\d.]+) ms, p95 ([\d.]+) ms/);
  const write = sqlOut.match(/log-today write:\s+median ([\d.]+) ms, p95 ([\d.]+) ms/);
  if (!read || !write) throw new Error(`sql_bench: ${sqlOut}`);
  const { stdout: bridgeOut } = await run(path.join(buildDir, 'bridge_bench'), [], { timeout: 300000 });
  const bridge = bridgeOut.match(/median ([\d.]+) us, p95 ([\d.]+) us/);
  if (!bridge) throw new Error(`bridge_bench: ${bridgeOut}`);
  return {
    read: { median: Number(read[1]), p95: Number(read[2]) },
    write: { median: Number(write[1]), p95: Number(write[2]) },
    bridge: { median: Number(bridge[1]) / 1000, p95: Number(bridge[2]) / 1000 },
  };
}

// --- the table --------------------------------------------------------------------------------

function machine() {
  const cpuinfo = fs.readFileSync('/proc/cpuinfo', 'utf8');
  const model = cpuinfo.match(/^model name\s*:\s*(.+)$/m)?.[1] ?? 'unknown';
  const memKiB = Number(fs.readFileSync('/proc/meminfo', 'utf8').match(/^MemTotal:\s+(\d+)/m)[1]);
  const kernel = execFileSync('uname', ['-sr']).toString().trim();
  const webkit = execFileSync('pkg-config', ['--modversion', 'webkit2gtk-4.1']).toString().trim();
  const chromiumVersion = execFileSync('/usr/bin/chromium', ['--version']).toString().trim();
  return [
    `- CPU: ${model}, ${os.availableParallelism()} logical CPUs (nproc)`,
    `- Memory: ${(memKiB / 1024 / 1024).toFixed(1)} GiB`,
    `- Kernel: ${kernel}`,
    `- WebKitGTK ${webkit}, ${chromiumVersion}; Xvfb (Mesa software rendering)`,
  ];
}

const ms = (v) => (!Number.isFinite(v) ? '> 20 s' : v >= 100 ? v.toFixed(0) : v >= 10 ? v.toFixed(1) : v.toFixed(2)) + ' ms';
const mib = (kib) => (kib / 1024).toFixed(0) + ' MiB';
const verdict = (ok) => (ok ? 'met' : '**missed**');

function table(r) {
  const rows = [];
  for (const [section, error] of Object.entries(r.failed ?? {})) rows.push([`${section}`, `failed: ${error}`, '', '**failed**']);
  if (r.startup) {
  const su = { p: median(r.startup.times.program), b: median(r.startup.times.baseline) };
  rows.push([
    `Start-up to keypad painted (median of ${STARTUP_RUNS})`,
    `program ${ms(su.p)}, bare web view ${ms(su.b)}: ratio ${(su.p / su.b).toFixed(2)}`,
    'ratio ≤ 1.15',
    verdict(su.p / su.b <= 1.15),
  ]);
  const mem = { p: median(r.startup.pss.program), b: median(r.startup.pss.baseline) };
  rows.push([
    'Memory: PSS of the process tree, started',
    `program ${mib(mem.p)}, bare web view ${mib(mem.b)}: ratio ${(mem.p / mem.b).toFixed(2)}`,
    'ratio ≤ 1.10',
    verdict(mem.p / mem.b <= 1.1),
  ]);
  }
  for (const [name, values] of [
    ['Chromium (test host)', r.chromium?.presses],
    ['WebKitGTK (real window, click → screen)', r.webkitPresses],
  ]) {
    if (!values) continue;
    rows.push([
      `Key press → history redrawn, ${JOURNAL_DAYS} days, ${name}`,
      `median ${ms(median(values))}, p95 ${ms(p95(values))} (${values.length} presses)`,
      'p95 < 50 ms',
      verdict(p95(values) < 50),
    ]);
  }
  if (r.chromium) rows.push([
    'Bridge round trip `get_sound_enabled`, Chromium (test host, HTTP)',
    `median ${ms(median(r.chromium.roundTrips))}, p95 ${ms(p95(r.chromium.roundTrips))}`,
    '—',
    '',
  ]);
  if (r.native) rows.push([
    'Bridge round trip `get_sound_enabled`, native (headless bridge)',
    `median ${ms(r.native.bridge.median)}, p95 ${ms(r.native.bridge.p95)}`,
    '—',
    '',
  ]);
  const wakes = IDLE_MS / 30000;
  const allowance = (r.idle?.baselineShown ?? 0) + wakes * 10; // a reminder wake: well under one 10 ms tick
  for (const [name, v] of r.idle ? [
    ['window shown', r.idle.shown],
    ['window hidden', r.idle.hidden],
  ] : []) {
    rows.push([
      `Idle CPU over ${IDLE_MS / 1000} s, ${name} (utime+stime of the tree)`,
      `${ms(v)} (bare web view shown: ${ms(r.idle.baselineShown)})`,
      `≤ bare web view + ${wakes} reminder wakes`,
      verdict(v <= allowance),
    ]);
  }
  if (r.native) rows.push([
    `SQL latest-per-day read, ${JOURNAL_DAYS} days (sql_bench)`,
    `median ${ms(r.native.read.median)}, p95 ${ms(r.native.read.p95)}`,
    'p95 < 5 ms',
    verdict(r.native.read.p95 < 5),
  ]);
  if (r.native) rows.push([
    'SQL log-today write (sql_bench)',
    `median ${ms(r.native.write.median)}, p95 ${ms(r.native.write.p95)}`,
    'p95 < 5 ms',
    verdict(r.native.write.p95 < 5),
  ]);
  const lines = ['| Benchmark | Result | Target | |', '|---|---|---|---|'];
  for (const row of rows) lines.push(`| ${row.join(' | ')} |`);
  return lines;
}

// --- main -------------------------------------------------------------------------------------

// Arguments pick sections (native chromium startup presses idle) for a quick look; the table
// and RESULTS.md come only from a whole run.
const only = new Set(process.argv.slice(2));
const want = (name) => only.size === 0 || only.has(name);
const load = os.loadavg()[0].toFixed(1);
const results = { failed: {} };
// A section that fails is named in the table; the others still count.
async function attempt(name, fn) {
  try {
    return await fn();
  } catch (error) {
    log(`${name} failed:`, error);
    results.failed[name] = String(error.message ?? error).split('\n')[0].slice(0, 200);
    return undefined;
  }
}
if (want('native')) {
  log('native benchmarks');
  results.native = await attempt('native', () => native());
}
if (want('chromium')) {
  log('Chromium');
  results.chromium = await attempt('chromium', () => chromium());
}
if (want('startup') || want('presses') || want('idle')) {
  const desktop = await startDesktop();
  try {
    if (want('startup')) {
      log('start-up and memory');
      results.startup = await attempt('startup', () => startupAndMemory(desktop));
    }
    if (want('presses')) {
      log('key presses in WebKitGTK');
      results.webkitPresses = await attempt('webkitPresses', () => pressesInWebKit(desktop));
    }
    if (want('idle')) {
      log('idle');
      results.idle = await attempt('idle', () => idle(desktop));
    }
  } finally {
    await desktop.stop();
  }
}

if (only.size) {
  console.log(JSON.stringify(results, null, 1));
} else {
  const rows = table(results);
  console.log(rows.join('\n'));
  const text = [
    '# Benchmark results',
    '',
    'Written by `bench/run`. The machine:',
    '',
    ...machine(),
    `- Load average (1 min) when the run began: ${load}`,
    '',
    ...rows,
    '',
  ].join('\n');
  const old = fs.existsSync(resultsFile) ? fs.readFileSync(resultsFile, 'utf8') : '';
  if (old !== text) {
    fs.writeFileSync(resultsFile, text);
    log(`wrote ${path.relative(root, resultsFile)}`);
  }
}
