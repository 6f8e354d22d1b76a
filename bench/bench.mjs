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
const STATUS_RECT = [920, 402, 240, 22]; // today's status line, clear of the buttons and the badge
// Painted: the card's colour in its margin, and a key (neither card nor empty screen) drawn.
const PAINTED = [
  `${CARD_PIXEL[0]}:${CARD_PIXEL[1]}:=f5f0e6`,
  `${KEY_TERRIBLE[0]}:${KEY_TERRIBLE[1]}:~f5f0e6`,
  `${KEY_TERRIBLE[0]}:${KEY_TERRIBLE[1]}:~000000`,
].join(',');

const STARTUP_RUNS = 6;
const WARM_UPS = 2;
const IDLE_MS = 60000;
const OPEN_HEIGHT = 330; // the main window's height with the history panel open
const PRESSES = 40; // in Chromium
const WEBKIT_PRESSES = 20; // each one redraws for seconds there
const JOURNAL_DAYS = 3650;
const SCROLLING_DAYS = 200; // a history that scrolls, half a year
const FIFTY_YEARS = 18250;
// Per journal and browser, press → status line and → history. The screen is painted in steps of
// 16 ms, so the median of fewer presses moves by a step from run to run.
const JOURNAL_PRESSES = 30;
const MEMORY_PRESSES = 50;
const ANSWER_RUNS = 12; // launches per journal (in the real window) for "launch → keypad answers a press"
const CHROMIUM_ANSWER_RUNS = 3;
const PRESS_ROUNDS = 3; // of those, the ones with timed presses and the memory figures
const ROUND_PRESSES = 15; // timed presses per journal in each of them
const FRAME_MS = 1000 / 60;
const ANSWER_QUIET_MS = 1500;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const log = (...a) => console.error('bench:', ...a);

function quantile(values, q) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(s.length * q))];
}
const median = (v) => quantile(v, 0.5);
const p95 = (v) => quantile(v, 0.95);

// --- the process tree and /proc -------------------------------------------------------------

/**
 * Calls `read(dir)` with the /proc folder of each thread of the processes; a thread or process
 * gone meanwhile is passed over.
 */
function eachThread(pids, read) {
  for (const pid of pids) {
    let tasks = [];
    try {
      tasks = fs.readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tasks) {
      try {
        read(`/proc/${pid}/task/${tid}`, `${pid}/${tid}`);
      } catch {}
    }
  }
}

function children(pid) {
  const found = [];
  eachThread([pid], (dir) => {
    const text = fs.readFileSync(`${dir}/children`, 'utf8').trim();
    if (text) found.push(...text.split(/\s+/).map(Number));
  });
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

// What a process tree keeps: the smallest of six samples a second apart, so that a passing peak
// (a garbage collection under way, a frame's buffers) counts for neither figure of a ratio.
async function settledPssKiB(pids) {
  let least = Infinity;
  for (let i = 0; i < 6; i++) {
    if (i) await sleep(1000);
    least = Math.min(least, pssKiB(pids()));
  }
  return least;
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
async function launchPainted(desktop, command, { timeout = 90000, env = {}, checks = PAINTED } = {}) {
  // The probe starts the program: both reach nothing beyond this machine.
  const child = desktop.spawn('probe', probe, ['launch', checks, String(timeout), '--', ...command], {
    stdio: ['pipe', 'pipe', 'pipe'],
    env,
    loopback: true,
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
    stderr: () => child.stderr,
    seenAt: Date.now(),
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

// Context switches (voluntary and not) and utime + stime of every thread of the processes, by
// thread id: a thread that wakes counts whichever thread of the tree it is.
function threadCounts(pids) {
  const counts = new Map();
  eachThread(pids, (dir, id) => {
    const status = fs.readFileSync(`${dir}/status`, 'utf8');
    const switches = Number(status.match(/^voluntary_ctxt_switches:\s+(\d+)/m)[1]) +
      Number(status.match(/^nonvoluntary_ctxt_switches:\s+(\d+)/m)[1]);
    const stat = fs.readFileSync(`${dir}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    counts.set(id, { switches, cpu: (Number(fields[11]) + Number(fields[12])) * TICK_MS });
  });
  return counts;
}

/** CPU (ms) and wakeups (context switches) of every thread of the tree over `ms`. */
async function idleLoad(pid, ms) {
  const before = threadCounts(tree(pid));
  await sleep(ms);
  const after = threadCounts(tree(pid));
  let cpu = 0;
  let wakeups = 0;
  for (const [id, a] of after) {
    const b = before.get(id) ?? { switches: 0, cpu: 0 };
    cpu += a.cpu - b.cpu;
    wakeups += a.switches - b.switches;
  }
  return { cpu, wakeupsPerSecond: wakeups / (ms / 1000) };
}

async function windowsOf(desktop, pid) {
  const out = await desktop.exec('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(pid)]).catch(() => '');
  return out.trim().split('\n').filter(Boolean);
}

// Shown without a badge (an empty journal), then hidden in the tray after showing the badge (a
// journal holding today), each against the bare web view shown and unmapped.
async function idle(desktop) {
  const r = {};
  const base = await launchPainted(desktop, baseline);
  await sleep(5000);
  r.bareShown = await idleLoad(base.pid, IDLE_MS);
  for (const id of await windowsOf(desktop, base.pid)) await desktop.exec('xdotool', ['windowunmap', id]);
  await sleep(2000);
  r.bareHidden = await idleLoad(base.pid, IDLE_MS);
  await base.stop();
  log('idle: bare web view measured');

  await installJournal(desktop, 0);
  let prog = await launchPainted(desktop, product);
  await sleep(5000);
  r.shown = await idleLoad(prog.pid, IDLE_MS);
  await prog.stop();
  log('idle: program shown measured');

  await installJournal(desktop, 0, { today: true });
  prog = await launchPainted(desktop, product);
  await sleep(5000);
  await desktop.key('alt+space');
  await waitFor(async () => !(await isShown(desktop, prog.pid)), { timeout: 10000, message: 'the window to hide' });
  await sleep(2000);
  r.hidden = await idleLoad(prog.pid, IDLE_MS);
  await prog.stop();
  log('idle: program hidden measured');
  return r;
}

// --- the ten-year journal ---------------------------------------------------------------------

// Every day of the `days` before today holds a row, every tenth day three, every third a note
// (with `today`, today too); the schema is the one the program's own migrations made in `file`.
function fillJournal(file, days = JOURNAL_DAYS, { today = false } = {}) {
  const migrated = execFileSync('sqlite3', [file, 'SELECT count(*) FROM schema_migrations']).toString().trim();
  if (migrated !== '3') throw new Error(`journal ${file} is not migrated (${migrated})`);
  const sql = `
    DELETE FROM mood_entries;
    WITH RECURSIVE d(n) AS (SELECT ${today ? 0 : 1} UNION ALL SELECT n + 1 FROM d WHERE n < ${days}),
      r(k) AS (VALUES (0), (1), (2))
    INSERT INTO mood_entries (mood, created_at, note, local_date)
    SELECT 1 + (n + k) % 5,
           date('now', 'localtime', '-' || n || ' days') || printf('T%02d:15:00.000Z', 9 + 4 * k),
           CASE WHEN n % 3 = 0 THEN 'a short note about the day' END,
           date('now', 'localtime', '-' || n || ' days')
    FROM d JOIN r ON (k = 0 OR (n % 10 = 0 AND n > 0)) AND n <= ${days};
    SELECT count(DISTINCT local_date) FROM mood_entries;`;
  const held = execFileSync('sqlite3', [file], { input: sql }).toString().trim();
  const want = days > 0 ? days + (today ? 1 : 0) : Number(today);
  if (Number(held) !== want) throw new Error(`journal holds ${held} days, not ${want}`);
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

// --- the journal at three sizes, in the real window ------------------------------------------

function webProcess(pid) {
  return tree(pid).find((p) => {
    try {
      return fs.readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProc');
    } catch {
      return false;
    }
  });
}

/** A migrated journal file made by the program itself, to copy before each fill. */
async function journalTemplate(desktop) {
  const journal = path.join(desktop.home, '.config', 'com.tamsel.app', 'moods.db');
  if (!desktop.journalTemplate) {
    if (!fs.existsSync(journal)) {
      const first = await launchPainted(desktop, product);
      await waitFor(() => fs.existsSync(journal), { timeout: 30000, message: 'the journal file' });
      await sleep(2000);
      await first.stop();
    }
    desktop.journalTemplate = path.join(desktop.root, 'template.db');
    copyJournal(journal, desktop.journalTemplate);
  }
  return journal;
}

// The program ended by a signal leaves its write-ahead log behind, with the migrations in it:
// copy through SQLite, and put copies in place with no stale log beside them.
function copyJournal(from, to) {
  fs.rmSync(to, { force: true });
  execFileSync('sqlite3', [from, `.backup '${to}'`]);
}

function placeJournal(template, journal) {
  for (const suffix of ['', '-wal', '-shm']) fs.rmSync(journal + suffix, { force: true });
  fs.copyFileSync(template, journal);
}

async function installJournal(desktop, days, options) {
  const journal = await journalTemplate(desktop);
  placeJournal(desktop.journalTemplate, journal);
  fillJournal(journal, days, options);
}

const parsePresses = (out) =>
  out
    .trim()
    .split('\n')
    .map((line) => {
      if (!line.startsWith('press ')) throw new Error(`presses: ${out}`);
      return line.split(' ').slice(1).map((v) => (v === 'timeout' ? Infinity : Number(v)));
    });

/** Launch → the status line settles on the pressed key's answer, in ms. */
async function launchToAnswer(desktop) {
  const started = await launchPainted(desktop, product);
  const pressedAt = Date.now();
  const out = await desktop.exec(
    probe,
    ['answer', STATUS_RECT.join(','), KEY_TERRIBLE.join(','), String(ANSWER_QUIET_MS)],
    { timeout: 90000 },
  );
  const m = out.match(/^answer ([\d.]+)/m);
  if (!m) {
    await started.stop();
    throw new Error(`answer: ${out}`);
  }
  return { started, ms: started.ms + (pressedAt - started.seenAt) + Number(m[1]) };
}

/** The latest-per-day statement alone on `journal`, warm, system SQLite: median ms. */
async function statementAlone(journal) {
  const { stdout } = await run(path.join(buildDir, 'statement_bench'), [journal, '30'], { timeout: 300000 });
  const m = stdout.match(/median ([\d.]+) ms/);
  if (!m) throw new Error(`statement_bench: ${stdout}`);
  return Number(m[1]);
}

// Three journals, launched in turn round after round: launch → answer each time; in the first
// PRESS_ROUNDS rounds, timed presses and the statement alone on that journal beside them, and the
// tree's PSS at rest and after fifty presses. A start-up's PSS moves by tens of MiB from one
// launch to the next, so each memory figure is the median over those launches.
async function journalInWebKit(desktop) {
  const sizes = { empty: 0, tenYears: JOURNAL_DAYS, fiftyYears: FIFTY_YEARS };
  const r = {};
  for (const name of Object.keys(sizes))
    r[name] = { answer: [], status: [], history: [], statement: [], pss: [], pssAfter50: [] };
  const journal = await journalTemplate(desktop);
  for (let round = 0; round < ANSWER_RUNS; round++) {
    for (const [name, days] of Object.entries(sizes)) {
      await installJournal(desktop, days);
      const { started, ms } = await launchToAnswer(desktop);
      const j = r[name];
      j.answer.push(ms);
      log(`WebKitGTK ${name} round ${round + 1}: launch → answer ${ms.toFixed(0)} ms`);
      if (round < PRESS_ROUNDS) {
        await sleep(3000);
        if (name !== 'fiftyYears') j.pss.push(await settledPssKiB(() => tree(started.pid)));
        const out = await desktop.exec(
          probe,
          ['press', String(ROUND_PRESSES + 2), `${STATUS_RECT.join(',')};${HISTORY_RECT.join(',')}`,
            KEY_EXCELLENT.join(','), KEY_TERRIBLE.join(',')],
          { timeout: 900000 },
        );
        const presses = parsePresses(out).slice(2); // the first presses warm the page's code up
        j.status.push(...presses.map((p) => p[0]));
        j.history.push(...presses.map((p) => p[1]));
        j.statement.push(await statementAlone(journal));
        if (name !== 'fiftyYears') {
          // The answer press and the presses above count; make it fifty.
          const more = MEMORY_PRESSES - 1 - (ROUND_PRESSES + 2);
          await desktop.exec(
            probe,
            ['press', String(more), HISTORY_RECT.join(','), KEY_TERRIBLE.join(','), KEY_EXCELLENT.join(',')],
            { timeout: 1200000 },
          );
          await sleep(3000);
          j.pssAfter50.push(await settledPssKiB(() => tree(started.pid)));
        }
      }
      await started.stop();
    }
  }
  return r;
}

// A press in the real window on an empty journal (but today) and on a hundred years, launched in
// turn: press → status line and → today's history row on the screen (screen_probe), and the run
// time of every thread of the tree from just before each batch of presses to a second after it,
// less the tree's idle rate, per press.
const WEBKIT_SIZE_ROUNDS = 3;
const WEBKIT_SIZE_PRESSES = 10;

async function webkitSize(desktop) {
  const sizes = { empty: 0, hundredYears: HUNDRED_YEARS };
  const r = {};
  for (const name of Object.keys(sizes)) r[name] = { status: [], history: [], cpu: [] };
  for (let round = 0; round < WEBKIT_SIZE_ROUNDS; round++) {
    for (const [name, days] of Object.entries(sizes)) {
      await installJournal(desktop, days, { today: true });
      const started = await launchPainted(desktop, product);
      try {
        await sleep(days > 0 ? 15000 : 5000); // the first drawing done
        const pids = () => tree(started.pid);
        const idleStart = runNs(pids());
        await sleep(5000);
        const idleRate = (runNs(pids()) - idleStart) / 5000;
        const before = runNs(pids());
        const t0 = Date.now();
        const out = await desktop.exec(
          probe,
          ['press', String(WEBKIT_SIZE_PRESSES + 2), `${STATUS_RECT.join(',')};${HISTORY_RECT.join(',')}`, KEY_EXCELLENT.join(','), KEY_TERRIBLE.join(',')],
          { timeout: 900000 },
        );
        await sleep(PRESS_AFTER_MS);
        const spent = (runNs(pids()) - before - idleRate * (Date.now() - t0)) / 1e6;
        const presses = parsePresses(out).slice(2);
        r[name].status.push(...presses.map((p) => p[0]));
        r[name].history.push(...presses.map((p) => p[1]));
        r[name].cpu.push(spent / (WEBKIT_SIZE_PRESSES + 2));
        log(`WebKitGTK ${name} round ${round + 1}: status ${quantile(presses.map((p) => p[0]), 0.5).toFixed(1)} ms, CPU ${(spent / (WEBKIT_SIZE_PRESSES + 2)).toFixed(0)} ms a press`);
      } finally {
        await started.stop();
      }
    }
  }
  return r;
}

function webkitSizeRows(r) {
  const med = (v) => quantile(v, 0.5);
  const ms = (v) => `${v.toFixed(1)} ms`;
  return [['Key press → status line changed', 'status'], ['Key press → today\'s history row redrawn', 'history'], ['CPU per key press, every thread of the tree, idle subtracted', 'cpu']].map(([what, key]) => {
    const ratio = med(r.hundredYears[key]) / med(r.empty[key]);
    return [`${what}, 100 years / empty journal, WebKitGTK (real window; median of ${r.empty[key].length} / ${r.hundredYears[key].length}, ${WEBKIT_SIZE_ROUNDS} launches each, interleaved)`,
      `${ms(med(r.hundredYears[key]))} / ${ms(med(r.empty[key]))}: ratio ${ratio.toFixed(2)}`, 'ratio ≤ 1.3', ratio <= 1.3 ? 'met' : '**missed**'];
  });
}

// --- the streak badge at rest -------------------------------------------------------------------

/**
 * A folder for the bare web view: the built stylesheet and, on a card, nothing but the history
 * button with the badge as the program's page draws it (taken from the page in Chromium).
 */
async function badgePage(buttonHtml) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zizo-bench-badge-'));
  fs.cpSync(path.join(distDir, 'assets'), path.join(dir, 'assets'), { recursive: true });
  const index = fs.readFileSync(path.join(distDir, 'index.html'), 'utf8');
  const head = index.match(/<head>[\s\S]*<\/head>/)[0].replace(/<script[\s\S]*?<\/script>/g, '');
  fs.writeFileSync(
    path.join(dir, 'index.html'),
    `<!doctype html>\n<html lang="en">\n${head}\n<body><main id="app">${buttonHtml}</main></body>\n</html>\n`,
  );
  return dir;
}

/**
 * Runs `use(page)` on the program's main page in Chromium through the test host, with a home of
 * its own and an empty journal; the host and the home go afterwards.
 */
async function withProgramPage(use) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'zizo-bench-host-'));
  const env = { HOME: home, XDG_CONFIG_HOME: path.join(home, 'config'), XDG_DATA_HOME: path.join(home, 'data') };
  for (const dir of [env.XDG_CONFIG_HOME, env.XDG_DATA_HOME]) fs.mkdirSync(dir);
  const host = await startHost({ env });
  try {
    const page = await host.openPage('main');
    await page.waitForFunction(() => document.querySelector('#keypad .key'), null, { timeout: 30000 });
    return await use(page);
  } finally {
    await host.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
}

async function badgeButtonHtml() {
  return withProgramPage(async (page) => {
    await page.evaluate(() =>
      document.querySelector('#keypad .key').dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })),
    );
    await page.waitForFunction(() => document.querySelector('#history-toggle .streak-badge'), null, { timeout: 30000 });
    // The badge as its stylesheet animates it, without the program's drawn frames.
    return await page.evaluate(() => {
      const button = document.getElementById('history-toggle').cloneNode(true);
      button.querySelector('.streak-frames')?.remove();
      button.querySelector('.streak-badge').classList.remove('drawn');
      return button.outerHTML;
    });
  });
}

async function badgeIdle(desktop) {
  const dir = await badgePage(await badgeButtonHtml());
  const gtkSettings = path.join(desktop.home, '.config', 'gtk-3.0', 'settings.ini');
  const r = {};
  try {
    const measure = async (name, command, { days, reducedMotion = false, checks, env } = {}) => {
      if (days !== undefined) await installJournal(desktop, days, { today: true });
      if (reducedMotion) {
        fs.mkdirSync(path.dirname(gtkSettings), { recursive: true });
        fs.writeFileSync(gtkSettings, '[Settings]\ngtk-enable-animations=false\n');
      }
      try {
        const started = await launchPainted(desktop, command, { checks, env });
        await sleep(days ? 10000 : 5000); // the first history draw done
        r[name] = await idleCpu(started.pid, IDLE_MS);
        await started.stop();
      } finally {
        fs.rmSync(gtkSettings, { force: true });
      }
      log(`badge idle: ${name} ${(r[name] / IDLE_MS * 100).toFixed(1)}% of one core`);
    };
    // As high as the program's window with the history open: the compositor's work per frame
    // grows with the window's area.
    const bare = [path.join(buildDir, 'baseline_webview'), dir, String(OPEN_HEIGHT)];
    const card = { checks: `${CARD_PIXEL[0]}:${CARD_PIXEL[1]}:=f5f0e6` }; // no keypad on that page
    await measure('bare', bare, card);
    await measure('empty', product, { days: 0 });
    await measure('scrolling', product, { days: SCROLLING_DAYS });
    await measure('tenYears', product, { days: JOURNAL_DAYS });
    if (!process.env.BENCH_QUICK) await measure('bareAgain', bare, card);
    await measure('reduced', product, { days: JOURNAL_DAYS, reducedMotion: true });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  return r;
}

// --- what a key press costs, against a bare web view with the same press look -----------------

// One launch's presses differ from the next launch's more than among themselves: several launches.
const PRESS_COST_ROUNDS = 4; // launches of each, interleaved
const PRESS_COST_PRESSES = 8; // timed presses per launch, after the warm-ups
const PRESS_IDLE_MS = 15000;
const PRESS_AFTER_MS = 1000; // the flash (0.5 s) and the history's redraw are over by then

// Nanoseconds on a CPU of every thread of the processes (schedstat): a press's short spells
// need more than the clock ticks of utime + stime.
function runNs(pids) {
  let ns = 0;
  eachThread(pids, (dir) => {
    ns += Number(fs.readFileSync(`${dir}/schedstat`, 'utf8').split(' ')[0]);
  });
  return ns;
}

/**
 * A folder for the bare web view: the built stylesheet, the program's page as Chromium shows it
 * with an empty journal (the card, the keypad, the status line), and a script that gives a press
 * the program's look: the key pressed for 120 ms, one script-message round trip, then the
 * key's flash and a new status line written as the program writes it.
 */
async function pressPage() {
  const html = await withProgramPage(async (page) => {
    await sleep(1000);
    return page.evaluate(() => document.getElementById('app').outerHTML);
  });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zizo-bench-press-'));
  fs.cpSync(path.join(distDir, 'assets'), path.join(dir, 'assets'), { recursive: true });
  const index = fs.readFileSync(path.join(distDir, 'index.html'), 'utf8');
  const head = index.match(/<head>[\s\S]*<\/head>/)[0].replace(/<script[\s\S]*?<\/script>/g, '');
  fs.writeFileSync(
    path.join(dir, 'index.html'),
    `<!doctype html>\n<html lang="en">\n${head}\n<body>${html}<script src="/press.js"></script></body>\n</html>\n`,
  );
  fs.writeFileSync(
    path.join(dir, 'press.js'),
    `const status = document.getElementById('today-status');
for (const key of document.querySelectorAll('#keypad .key')) {
  key.addEventListener('pointerdown', async () => {
    key.classList.add('pressed');
    setTimeout(() => key.classList.remove('pressed'), 120);
    await window.webkit.messageHandlers.bench.postMessage(JSON.stringify({ cmd: 'log_today' }));
    key.classList.remove('logged');
    void key.offsetWidth;
    key.classList.add('logged');
    // The status line as the program writes it: the mood's name, then its emoji in a span.
    const emoji = document.createElement('span');
    emoji.className = 'status-emoji';
    emoji.textContent = key.querySelector('.emoji').textContent;
    status.className = 'has-mood';
    status.replaceChildren(\`Today was: \${key.getAttribute('aria-label').replace('Log mood: ', '')}\`, emoji);
  });
}
`,
  );
  return dir;
}

/** CPU (every thread, idle subtracted, ms) and press → status line (ms) of each timed press. */
async function pressCosts(desktop, command, { env, checks, trace = false } = {}) {
  const started = await launchPainted(desktop, command, { env, checks });
  try {
    await sleep(8000); // the journal loaded, the first history and badge drawn
    const pids = () => tree(started.pid);
    const idleStart = runNs(pids());
    const idleAt = performance.now();
    await sleep(PRESS_IDLE_MS);
    const idleNsPerMs = (runNs(pids()) - idleStart) / (performance.now() - idleAt);
    const snapshots = () => (started.stderr().match(/^badge: page snapshot$/gm) ?? []).length;
    const presses = [];
    for (let i = 0; i < WARM_UPS + PRESS_COST_PRESSES; i++) {
      const [a, b] = i % 2 ? [KEY_TERRIBLE, KEY_EXCELLENT] : [KEY_EXCELLENT, KEY_TERRIBLE];
      const before = runNs(pids());
      const at = performance.now();
      const shots = snapshots();
      const out = await desktop.exec(probe, ['press', '1', STATUS_RECT.join(','), a.join(','), b.join(',')], {
        timeout: 60000,
      });
      await sleep(PRESS_AFTER_MS);
      const cpu = (runNs(pids()) - before - idleNsPerMs * (performance.now() - at)) / 1e6;
      const [[status]] = parsePresses(out);
      if (i >= WARM_UPS) presses.push({ cpu, status, snapshots: trace ? snapshots() - shots : undefined });
    }
    return { idlePct: idleNsPerMs / 1e4, presses };
  } finally {
    await started.stop();
  }
}

async function pressCost(desktop) {
  const dir = await pressPage();
  const r = { program: [], bare: [], idle: { program: [], bare: [] } };
  try {
    await installJournal(desktop, 30, { today: true }); // the streak badge shown
    // Made as high as the program's window is made, so that its keys are where the program's are.
    const bare = [path.join(buildDir, 'baseline_webview'), dir];
    const kinds = {
      program: () => pressCosts(desktop, product, { env: { ZIZO_BADGE_TRACE: '1' }, trace: true }),
      bare: () => pressCosts(desktop, bare, { env: { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' } }),
    };
    for (let round = 0; round < PRESS_COST_ROUNDS; round++) {
      for (const kind of round % 2 ? ['bare', 'program'] : ['program', 'bare']) {
        const { idlePct, presses } = await kinds[kind]();
        r[kind].push(...presses);
        r.idle[kind].push(idlePct);
        log(`press cost ${kind} round ${round + 1}: median ${median(presses.map((p) => p.cpu)).toFixed(0)} ms CPU, ` +
          `${median(presses.map((p) => p.status)).toFixed(1)} ms to the status line`);
      }
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  return r;
}

// --- memory over many presses and settings windows -------------------------------------------

const GROWTH_PRESSES = 300;
const GROWTH_STEP = 100; // presses between two samples
const GROWTH_GAP_MS = 150; // between two presses: a press's flash and redraw run into the next
const WINDOW_CYCLES = 30;
const WINDOW_WARM_UPS = 10; // windows opened and closed before the first sample
const WINDOW_OPEN_MS = 1500; // the page in the window started and drawn

const mibOf = (kib) => kib / 1024;

// PSS, and its anonymous part, of a tree: what a leak shows in, whatever the other processes on
// the machine that map the same libraries do to the shares of their pages. The smallest of six
// samples a second apart, as settledPssKiB takes them.
async function settledMemKiB(pids) {
  const least = { pss: Infinity, anon: Infinity };
  for (let i = 0; i < 6; i++) {
    if (i) await sleep(1000);
    let pss = 0;
    let anon = 0;
    for (const pid of pids()) {
      const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      pss += Number(text.match(/^Pss:\s+(\d+)/m)[1]);
      anon += Number(text.match(/^Pss_Anon:\s+(\d+)/m)[1]);
    }
    least.pss = Math.min(least.pss, pss);
    least.anon = Math.min(least.anon, anon);
  }
  return least;
}

/**
 * Settled PSS of the tree (and of the process itself) at rest and after every GROWTH_STEP of
 * GROWTH_PRESSES presses, the two ends of the keypad in turn, pressed through the X server.
 */
async function pressGrowth(desktop, command, env) {
  const started = await launchPainted(desktop, command, { env });
  try {
    await sleep(8000); // the journal loaded and the first history drawn
    const samples = [await settledMemKiB(() => tree(started.pid))];
    for (let done = 0; done < GROWTH_PRESSES; ) {
      const [x, y] = done % 2 ? KEY_EXCELLENT : KEY_TERRIBLE;
      await desktop.exec('xdotool', ['mousemove', String(x), String(y), 'click', '1']);
      await sleep(GROWTH_GAP_MS);
      done += 1;
      if (done % GROWTH_STEP === 0) {
        await sleep(3000);
        samples.push(await settledMemKiB(() => tree(started.pid)));
      }
    }
    return samples;
  } finally {
    await started.stop();
  }
}

/**
 * Settled PSS of the tree after WINDOW_WARM_UPS and after WINDOW_CYCLES second windows opened
 * (`open`), given their page's start, and closed with Escape.
 */
async function windowGrowth(desktop, command, { env, title, open }) {
  const started = await launchPainted(desktop, command, { env });
  const shown = async () =>
    (await desktop.exec('xdotool', ['search', '--onlyvisible', '--name', title]).catch(() => '')).trim();
  try {
    await sleep(8000);
    const samples = [];
    for (let done = 0; done < WINDOW_CYCLES; ) {
      await open();
      const id = await waitFor(shown, { timeout: 30000, message: `the window ${title}` });
      await sleep(WINDOW_OPEN_MS);
      // Xvfb gives the keyboard to the window under the pointer.
      const g = await desktop.windowGeometry(id.split('\n')[0]);
      await desktop.exec('xdotool', ['mousemove', String(g.x + 40), String(g.y + 40)]);
      await desktop.exec('xdotool', ['key', 'Escape']);
      await waitFor(async () => !(await shown()), { timeout: 10000, message: `${title} to close` });
      await sleep(500);
      done += 1;
      if (done === WINDOW_WARM_UPS || done === WINDOW_CYCLES) samples.push(await settledMemKiB(() => tree(started.pid)));
    }
    return samples;
  } finally {
    await started.stop();
  }
}

async function memoryGrowth(desktop) {
  const dir = await pressPage();
  const bare = [path.join(buildDir, 'baseline_webview'), dir];
  const bareEnv = { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' };
  const r = { presses: {}, windows: {} };
  try {
    await installJournal(desktop, 0); // empty: the first press starts the streak badge
    r.presses.program = await pressGrowth(desktop, product, {});
    r.presses.bare = await pressGrowth(desktop, bare, bareEnv);
    const said = (samples, digits) =>
      samples.map((m) => `${mibOf(m.pss).toFixed(digits)}/${mibOf(m.anon).toFixed(digits)}`).join(' ');
    log(`presses, PSS/anonymous: program ${said(r.presses.program, 0)} MiB, bare ${said(r.presses.bare, 0)} MiB`);
    // The settings button, 58 px from the window's right edge, 24 px below its top.
    const gear = [desktop.width - 40 - 58, desktop.height - 410 + 24];
    r.windows.program = await windowGrowth(desktop, product, {
      title: '^Quelto Zizo Rerired Settings$',
      open: () => desktop.exec('xdotool', ['mousemove', String(gear[0]), String(gear[1]), 'click', '1']),
    });
    r.windows.bare = await windowGrowth(desktop, bare, {
      env: bareEnv,
      title: '^baseline second$',
      open: async () => {
        await desktop.exec('xdotool', ['mousemove', String(CARD_PIXEL[0]), String(CARD_PIXEL[1])]);
        await desktop.exec('xdotool', ['key', 'F6']);
      },
    });
    log(`windows, PSS/anonymous: program ${said(r.windows.program, 1)} MiB, bare ${said(r.windows.bare, 1)} MiB`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  return r;
}

// --- what a page script can make the window spend on a badge ---------------------------------

const BADGE_LOAD_RUNS = 5;

async function badgeLoad(desktop) {
  await installJournal(desktop, 0); // no badge of the page's own at rest
  const resources = path.join(path.dirname(path.dirname(programPath)), 'Resources');
  const child = desktop.spawn('badge-page', path.join(buildDir, 'badge_page_bench'), [resources], {
    stdio: ['pipe', 'pipe', 'pipe'],
    loopback: true,
  });
  try {
    await desktop.waitForWindow({ pid: child.pid, timeout: 60000 });
    await sleep(8000);
    const pid = child.pid;
    const rssKiB = () => Number(fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+)/m)[1]);
    const mainNs = () => Number(fs.readFileSync(`/proc/${pid}/task/${pid}/schedstat`, 'utf8').split(' ')[0]);
    const settledRss = async () => {
      let least = Infinity;
      for (let i = 0; i < 4; i++) {
        if (i) await sleep(1000);
        least = Math.min(least, rssKiB());
      }
      return least;
    };
    let lines = 0;
    const ask = async (command) => {
      child.proc.stdin.write(`${command}\n`);
      await waitFor(() => child.stdout.trim().split('\n').filter(Boolean).length > lines || !child.alive(), {
        timeout: 60000,
        message: `the answer to ${command}`,
      });
      lines += 1;
      const line = child.stdout.trim().split('\n')[lines - 1];
      if (!line.startsWith(`${command} `) || line.includes('failed') || line.includes('"error"'))
        throw new Error(`${command}: ${line} ${child.stderr.slice(-500)}`);
      return line;
    };
    const rest = await settledRss();
    const r = { rest, shown: [], main: [], answer: [], hide: [], stripBytes: 0 };
    r.stripBytes = Number((await ask('prepare')).split(' ')[1]);
    await sleep(2000);
    const idleStart = mainNs();
    const idleAt = performance.now();
    await sleep(5000);
    const idleNsPerMs = (mainNs() - idleStart) / (performance.now() - idleAt);
    for (let i = 0; i < BADGE_LOAD_RUNS; i++) {
      const before = mainNs();
      const at = performance.now();
      const line = await ask('largest');
      r.main.push((mainNs() - before - idleNsPerMs * (performance.now() - at)) / 1e6);
      const [, ms, answer] = line.split(' ');
      if (answer !== '{"ok":{"drawn":true}}') throw new Error(`largest: ${line}`);
      r.answer.push(Number(ms));
      await sleep(2000);
      r.shown.push(await settledRss());
      r.hide.push(Number((await ask('hide')).split(' ')[1]));
      await sleep(1000);
    }
    log(`badge load: main thread ${r.main.map((v) => v.toFixed(1)).join(', ')} ms; RSS ${rest} → ${r.shown.join(', ')} KiB`);
    return r;
  } finally {
    child.proc.stdin.end();
    await child.stop();
  }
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
    await page.waitForFunction(() => document.querySelector('#history .day'), null, { timeout: 60000 });
    await sleep(3000); // the first drawing of ten years done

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

    // A press is timed to the first frame done after the history changed.
    const presses = (await chromiumPresses(page, PRESSES + 4)).history.slice(4);
    await host.stop();
    return { roundTrips, presses };
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
}

/** PSS of the test host and its Chromium (every process this benchmark started but itself). */
const chromiumPids = () => tree(process.pid).filter((p) => p !== process.pid);

// Presses alternate between the last and the first key. Each is timed to the first frame done
// after the status line, and after the history, changed (a message posted from a frame's
// animation-frame callback runs after that frame's rendering).
async function chromiumPresses(page, runs) {
  return page.evaluate(async (runs) => {
    const keys = document.querySelectorAll('#keypad .key');
    const nextFrameDone = () =>
      new Promise((resolve) =>
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => resolve(performance.now());
          channel.port2.postMessage(0);
        }),
      );
    // A press with no change within 20 s counts as infinitely slow (and the run goes on).
    const changed = (element) =>
      new Promise((resolve) => {
        const timer = setTimeout(() => {
          observer.disconnect();
          resolve(Infinity);
        }, 20000);
        const observer = new MutationObserver(() => {
          observer.disconnect();
          clearTimeout(timer);
          resolve(nextFrameDone());
        });
        observer.observe(element, { childList: true, subtree: true, characterData: true, attributes: true });
      });
    const status = [];
    const history = [];
    // Every press changes today's mood, so the first one is not the mood already stored.
    const offset = document.getElementById('today-status').textContent.includes('Excellent') ? 1 : 0;
    for (let i = 0; i < runs; i++) {
      const key = keys[(i + offset) % 2 ? 0 : 4];
      const statusDone = changed(document.getElementById('today-status'));
      const historyDone = changed(document.getElementById('history'));
      const start = performance.now();
      key.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, isPrimary: true, button: 0 }));
      const [s, h] = await Promise.all([statusDone, historyDone]);
      status.push(s - start);
      history.push(h - start);
      await new Promise((r) => setTimeout(r, 150));
    }
    return { status, history };
  }, runs);
}

// A temporary home for the test host, and a copy of the journal its page made there, empty, in
// the program's own schema.
async function hostHomeWithTemplate(prefix) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const env = { HOME: home, XDG_CONFIG_HOME: path.join(home, 'config'), XDG_DATA_HOME: path.join(home, 'data') };
  for (const dir of [env.XDG_CONFIG_HOME, env.XDG_DATA_HOME]) fs.mkdirSync(dir);
  const journal = path.join(env.XDG_CONFIG_HOME, 'com.tamsel.app', 'moods.db');
  const template = path.join(home, 'template.db');
  try {
    const host = await startHost({ env });
    try {
      await host.openPage('main');
      await waitFor(() => fs.existsSync(journal), { timeout: 20000, message: 'the journal file' });
    } finally {
      await host.stop();
    }
    copyJournal(journal, template);
  } catch (e) {
    fs.rmSync(home, { recursive: true, force: true });
    throw e;
  }
  return { home, env, journal, template };
}

async function journalInChromium() {
  const { home, env, journal, template } = await hostHomeWithTemplate('zizo-bench-host-');
  const r = { answer: { empty: [], tenYears: [], fiftyYears: [] } };
  try {
    let host;
    const sizes = { empty: 0, tenYears: JOURNAL_DAYS, fiftyYears: FIFTY_YEARS };
    for (let round = 0; round < CHROMIUM_ANSWER_RUNS; round++) {
      for (const [name, days] of Object.entries(sizes)) {
        if (name === 'fiftyYears' && round > 0) continue;
        placeJournal(template, journal);
        fillJournal(journal, days);
        host = await startHost({ env });
        try {
          const page = await host.openPage('main');
          // From the navigation's start to the status line answering a press made at once.
          const ms = await page.evaluate(
            () =>
              new Promise((resolve) => {
                const status = document.getElementById('today-status');
                const press = () =>
                  document.querySelector('#keypad .key')?.dispatchEvent(
                    new PointerEvent('pointerdown', { bubbles: true, isPrimary: true, button: 0 }),
                  );
                if (!document.querySelector('#keypad .key')) throw new Error('no keypad after load');
                new MutationObserver(() => {
                  if (status.classList.contains('has-mood')) resolve(performance.now());
                }).observe(status, { attributes: true, childList: true });
                press();
              }),
          );
          r.answer[name].push(ms);
          log(`Chromium ${name}: launch → answer ${ms.toFixed(0)} ms`);
          if (round === 0 && name !== 'fiftyYears') {
            await sleep(3000);
            r[name] = { pss: await settledPssKiB(chromiumPids) };
            const presses = await chromiumPresses(page, JOURNAL_PRESSES + 2);
            r[name].status = presses.status.slice(2);
            r[name].history = presses.history.slice(2);
            if (name === 'tenYears') {
              // The memory figure starts after the first press: a fresh page, one press, then 49.
              await page.reload();
              await page.waitForFunction(() => document.querySelector('#keypad .key'));
              await chromiumPresses(page, 1);
              await sleep(3000);
              r[name].webFirst = await settledPssKiB(chromiumPids);
              await chromiumPresses(page, MEMORY_PRESSES - 1);
              await sleep(3000);
              r[name].webAfter50 = await settledPssKiB(chromiumPids);
            }
          }
        } finally {
          await host.stop();
        }
      }
    }
    return r;
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
}

// --- the journal's size: what a press, a view switch and the read cost --------------------------

const HUNDRED_YEARS = 36500;
const SIZE_YEARS = [0, 1, 10, 50, 100];
const SIZE_PRESSES = 24; // per page, after two warm-ups
const SIZE_SWITCHES = 12; // list → grid → list, per page
const SIZE_ROUNDS = 3; // pages of each journal, interleaved

// The statements as the page sends them, from its own store.
async function pageStatements() {
  await import('../tests/page/lib/no-bridge.js');
  return (await import('../page/src/journal/store.js')).STATEMENTS;
}

const inline = (statement, values) => values.reduce((text, v, i) => text.replaceAll(`$${i + 1}`, typeof v === 'number' ? String(v) : `'${v}'`), statement);

async function statementMs(journal, statement) {
  const { stdout } = await run(path.join(buildDir, 'statement_bench'), [journal, '15', statement], { timeout: 600000 });
  const m = stdout.match(/median ([\d.]+) ms/);
  if (!m) throw new Error(`statement_bench: ${stdout}`);
  return Number(m[1]);
}

// A press's status line and history (as chromiumPresses), and a view switch there and back timed
// to the first frame done after the grid, then the list, is drawn.
async function sizeSwitches(page, runs) {
  return page.evaluate(async (runs) => {
    const select = document.getElementById('view-mode-select');
    const frameDone = () => new Promise((resolve) => requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve(performance.now());
      channel.port2.postMessage(0);
    }));
    const drawn = (test) => new Promise((resolve) => {
      const look = () => (test() ? resolve(frameDone()) : setTimeout(look, 0));
      look();
    });
    const times = [];
    for (let i = 0; i < runs; i++) {
      const start = performance.now();
      select.value = 'grid';
      select.dispatchEvent(new Event('change'));
      await drawn(() => document.querySelector('.history-grid .grid-cell'));
      select.value = 'list';
      select.dispatchEvent(new Event('change'));
      times.push((await drawn(() => document.querySelector('#history .day'))) - start);
      await new Promise((r) => setTimeout(r, 100));
    }
    return times;
  }, runs);
}

async function journalSize() {
  const STATEMENTS = await pageStatements();
  const { home, env, journal, template } = await hostHomeWithTemplate('zizo-bench-size-');
  const plain = path.join(home, 'plain.db');
  const r = { statements: {}, pages: {} };
  try {
    let host;
    execFileSync('sqlite3', [template, 'DROP INDEX IF EXISTS mood_entries_day']);

    // The statements alone: the read and the press's lookup as the journal's earlier statements
    // made them (no index), the quickest statement found for the read's answer without an index
    // (GROUP BY with max), and the program's own, with the index its load makes.
    const today = execFileSync('sqlite3', [':memory:', "SELECT date('now', 'localtime')"]).toString().trim();
    const lookup = (text) => inline(text.replace(/^UPDATE .* WHERE id = \((.*)\)$/, '$1'), [5, today].slice(text.startsWith('UPDATE') ? 0 : 1));
    // (A page of a build before the index has none to measure: only its pages are.)
    for (const years of STATEMENTS.dayIndex ? SIZE_YEARS : []) {
      placeJournal(template, plain);
      fillJournal(plain, years * 365, { today: true });
      const indexed = `${plain}.indexed`;
      copyJournal(plain, indexed);
      execFileSync('sqlite3', [indexed, `${STATEMENTS.dayIndex}`]);
      r.statements[years] = {
        partRead: await statementMs(plain, OLD_LATEST_PER_DAY),
        groupBy: await statementMs(plain, 'SELECT id, mood, note, local_date, max(created_at) FROM mood_entries GROUP BY local_date ORDER BY local_date DESC'),
        read: await statementMs(indexed, STATEMENTS.latestPerDay),
        oldPress: await statementMs(plain, inline(OLD_DAYS_LATEST_ID, [today])),
        press: await statementMs(indexed, lookup(STATEMENTS.setDaysLatestMood)),
        pressRead: await statementMs(indexed, inline(STATEMENTS.daysLatestRow, [today])),
      };
      log(`statements, ${years} years: ${JSON.stringify(r.statements[years])}`);
    }

    // The real page in Chromium on the test host (real bridge, real SQLite file): empty journal
    // but today, and a hundred years, page by page in turn.
    const sizes = { empty: 0, hundredYears: HUNDRED_YEARS };
    for (const name of Object.keys(sizes)) r.pages[name] = { status: [], history: [], switches: [] };
    for (let round = 0; round < SIZE_ROUNDS; round++) {
      for (const [name, days] of Object.entries(sizes)) {
        placeJournal(template, journal);
        fillJournal(journal, days, { today: true });
        host = await startHost({ env });
        try {
          const page = await host.openPage('main');
          await page.waitForFunction(() => document.querySelector('#history .day') && document.getElementById('today-status').textContent !== '', null, { timeout: 120000 });
          await sleep(2000);
          const presses = await chromiumPresses(page, SIZE_PRESSES + 2);
          r.pages[name].status.push(...presses.status.slice(2));
          r.pages[name].history.push(...presses.history.slice(2));
          r.pages[name].switches.push(...(await sizeSwitches(page, SIZE_SWITCHES + 1)).slice(1));
          log(`Chromium ${name} round ${round + 1}: press → history ${quantile(presses.history.slice(2), 0.5).toFixed(1)} ms`);
        } finally {
          await host.stop();
        }
      }
    }
    return r;
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
}

const OLD_LATEST_PER_DAY =
  'SELECT id, mood, note, local_date, created_at FROM (SELECT id, mood, note, local_date, created_at, ROW_NUMBER() OVER (PARTITION BY local_date ORDER BY created_at DESC) AS rn FROM mood_entries) WHERE rn = 1 ORDER BY local_date DESC';
const OLD_DAYS_LATEST_ID = 'SELECT id FROM mood_entries WHERE local_date = $1 ORDER BY created_at DESC LIMIT 1';

function journalSizeRows(r) {
  const rows = [];
  const ms = (v) => `${v.toFixed(v < 1 ? 3 : 1)} ms`;
  for (const [years, s] of Object.entries(r.statements ?? {})) {
    rows.push([`Latest-per-day read, ${years} years: the program's statement (day index) / the quickest without an index (GROUP BY, max) / the earlier window-function statement (statement_bench, medians)`,
      `${ms(s.read)} / ${ms(s.groupBy)} / ${ms(s.partRead)}: ratio ${(s.read / s.groupBy).toFixed(2)}`, 'ratio ≤ 1.3', s.read <= 1.3 * s.groupBy ? 'met' : '**missed**']);
    rows.push([`A press's statements, ${years} years: the day's lookup + the day's row read (day index) / the earlier lookup + the whole read (no index)`,
      `${ms(s.press + s.pressRead)} / ${ms(s.oldPress + s.partRead)}`, '—', '']);
  }
  const med = (v) => quantile(v, 0.5);
  const p = r.pages;
  for (const [what, key, target] of [['Key press → status line changed', 'status', 1.3], ['Key press → history redrawn', 'history', 1.3], ['View switch list → grid → list drawn', 'switches', null]]) {
    const ratio = med(p.hundredYears[key]) / med(p.empty[key]);
    rows.push([`${what}, 100 years / empty journal, Chromium (test host, real SQLite; median of ${p.empty[key].length} / ${p.hundredYears[key].length}, ${SIZE_ROUNDS} pages each, interleaved)`,
      `${ms(med(p.hundredYears[key]))} / ${ms(med(p.empty[key]))}: ratio ${ratio.toFixed(2)}`, target ? `ratio ≤ ${target}` : '—', target ? (ratio <= target ? 'met' : '**missed**') : '']);
  }
  return rows;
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
  const { stdout: clickOut } = await run(path.join(buildDir, 'click_latency_bench'), ['60'], { timeout: 300000 });
  const click = clickOut.match(/running median ([\d.]+) ms, paused median ([\d.]+) ms/);
  if (!click) throw new Error(`click_latency_bench: ${clickOut}`);
  return {
    click: { running: Number(click[1]), paused: Number(click[2]) },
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
    ['WebKitGTK (real window, click → screen)', r.webkitPresses ?? r.webkitJournal?.tenYears?.history],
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
  if (r.idle) {
    const pctOf = (v) => `${((v.cpu / IDLE_MS) * 100).toFixed(2)}% of a core, ${v.wakeupsPerSecond.toFixed(1)} wakeups/s`;
    for (const [name, v, bare, bareName] of [
      ['hidden in the tray (the badge shown before hiding)', r.idle.hidden, r.idle.bareHidden, 'bare web view unmapped'],
      ['shown, no badge', r.idle.shown, r.idle.bareShown, 'bare web view shown'],
    ]) {
      const cpuBound = 1.5 * bare.cpu + 0.0025 * IDLE_MS;
      const wakeBound = 2 * bare.wakeupsPerSecond + 5;
      rows.push([
        `Idle ${IDLE_MS / 1000} s, ${name}: CPU of every thread of the tree`,
        `${pctOf(v)} (${bareName}: ${pctOf(bare)})`,
        `≤ 1.5 × bare + 0.25% of a core (${((cpuBound / IDLE_MS) * 100).toFixed(2)}%)`,
        verdict(v.cpu <= cpuBound),
      ]);
      rows.push([
        `Idle ${IDLE_MS / 1000} s, ${name}: wakeups of every thread of the tree`,
        `${v.wakeupsPerSecond.toFixed(1)}/s (${bareName}: ${bare.wakeupsPerSecond.toFixed(1)}/s)`,
        `≤ 2 × bare + 5 (${wakeBound.toFixed(1)}/s)`,
        verdict(v.wakeupsPerSecond <= wakeBound),
      ]);
    }
  }
  if (r.native?.click) rows.push([
    'Click latency, index sent → first non-silent sample at the output (SDL disk driver), output paused between clicks / kept running (median of 60, interleaved)',
    `${ms(r.native.click.paused)} / ${ms(r.native.click.running)}: ratio ${(r.native.click.paused / r.native.click.running).toFixed(2)}`,
    'ratio ≤ 1.1',
    verdict(r.native.click.paused / r.native.click.running <= 1.1),
  ]);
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
  rows.push(...journalRows(r));
  rows.push(...pressCostRows(r));
  rows.push(...growthRows(r.memoryGrowth));
  const lines = ['| Benchmark | Result | Target | |', '|---|---|---|---|'];
  for (const row of rows) lines.push(`| ${row.join(' | ')} |`);
  return lines;
}

const pct = (cpu) => `${((cpu / IDLE_MS) * 100).toFixed(1)}% of one core`;
const ratio = (a, b) => a / b;

// The journal and badge figures: ten years against an empty journal, in each browser.
function journalRows(r) {
  const rows = [];
  const browsers = [['Chromium (test host)', r.chromiumJournal]];
  rows.push(...webkitJournalRows(r.webkitJournal));
  for (const [figure, pick, target] of [
    ['Key press → status line changed', (j) => median(j.status), 1.5],
    ['Key press → history redrawn', (j) => median(j.history), 1.5],
  ]) {
    for (const [name, j] of browsers) {
      if (!j?.tenYears?.status) continue;
      const t = pick(j.tenYears), e = pick(j.empty);
      rows.push([
        `${figure}, ${JOURNAL_DAYS} days / empty journal, ${name} (median of ${j.tenYears.status.length})`,
        `${ms(t)} / ${ms(e)}: ratio ${ratio(t, e).toFixed(2)}`,
        `ratio ≤ ${target}`,
        verdict(ratio(t, e) <= target),
      ]);
    }
  }
  for (const [name, j] of browsers) {
    if (!j?.answer?.tenYears?.length) continue;
    const t = median(j.answer.tenYears), e = median(j.answer.empty);
    rows.push([
      `Launch → keypad answers a press, ${JOURNAL_DAYS} days / empty, ${name} (median of ${j.answer.tenYears.length})`,
      `${ms(t)} / ${ms(e)}: ratio ${ratio(t, e).toFixed(2)}`,
      'ratio ≤ 1.3',
      verdict(ratio(t, e) <= 1.3),
    ]);
  }
  for (const [name, j] of browsers) {
    if (!j?.tenYears?.pss) continue;
    const t = j.tenYears.pss, e = j.empty.pss;
    rows.push([
      `PSS of the process tree, ${JOURNAL_DAYS} days / empty, ${name}`,
      `${mib(t)} / ${mib(e)}: ratio ${ratio(t, e).toFixed(2)}`,
      'ratio ≤ 1.3',
      verdict(ratio(t, e) <= 1.3),
    ]);
  }
  if (r.badge) {
    const bare = r.badge.bareAgain === undefined ? r.badge.bare : (r.badge.bare + r.badge.bareAgain) / 2;
    for (const [name, v] of [
      ['empty journal but today', r.badge.empty],
      [`${SCROLLING_DAYS} days and today`, r.badge.scrolling],
      [`${JOURNAL_DAYS} days and today`, r.badge.tenYears],
    ]) {
      if (v === undefined) continue;
      rows.push([
        `Idle CPU over ${IDLE_MS / 1000} s, badge showing, ${name} / bare web view with the same badge, WebKitGTK`,
        `${pct(v)} / ${pct(bare)} (bare before and after: ${pct(r.badge.bare)}, ${pct(r.badge.bareAgain)}): ratio ${ratio(v, bare).toFixed(2)}`,
        'ratio ≤ 0.15',
        verdict(ratio(v, bare) <= 0.15),
      ]);
    }
    rows.push([
      `Idle CPU over ${IDLE_MS / 1000} s, badge showing, reduced motion asked for (gtk-enable-animations off), ${JOURNAL_DAYS} days, WebKitGTK`,
      pct(r.badge.reduced),
      '≤ 2% of one core',
      verdict(r.badge.reduced / IDLE_MS <= 0.02),
    ]);
  }
  for (const [name, j, what] of [['Chromium (test host)', r.chromiumJournal, 'PSS of the test host and Chromium']]) {
    if (!j?.tenYears?.webAfter50) continue;
    const a = j.tenYears.webAfter50, f = j.tenYears.webFirst;
    rows.push([
      `${what} after ${MEMORY_PRESSES} presses / after the first, ${JOURNAL_DAYS} days, ${name}`,
      `${mib(a)} / ${mib(f)}: ratio ${ratio(a, f).toFixed(2)}`,
      'ratio ≤ 1.1',
      verdict(ratio(a, f) <= 1.1),
    ]);
  }
  for (const [name, j] of browsers) {
    if (!j?.answer?.fiftyYears?.length) continue;
    const v = median(j.answer.fiftyYears);
    rows.push([`Fifty years (${FIFTY_YEARS} days): launch → keypad answers a press, ${name}`, ms(v), '≤ 2 s', verdict(v <= 2000)]);
  }
  if (r.journalSize) rows.push(...journalSizeRows(r.journalSize));
  if (r.webkitSize) rows.push(...webkitSizeRows(r.webkitSize));
  return rows;
}

// The real window's figures: each journal's press beyond an empty journal's press, against the
// latest-per-day statement alone on that journal, measured beside the presses.
function webkitJournalRows(w) {
  const rows = [];
  if (!w?.empty?.status?.length) return rows;
  const stmt = (j) => median(j.statement);
  for (const [name, label] of [['tenYears', `${JOURNAL_DAYS} days`], ['fiftyYears', `${FIFTY_YEARS} days`]]) {
    const j = w[name];
    if (!j?.status?.length) continue;
    for (const [figure, key, frame] of [
      ['Key press → status line changed', 'status', 0],
      ["Key press → today's history row redrawn", 'history', FRAME_MS],
    ]) {
      const excess = median(j[key]) - median(w.empty[key]);
      const bound = 1.5 * stmt(j) + frame;
      rows.push([
        `${figure}, ${label} minus empty journal, WebKitGTK (median of ${j[key].length} / ${w.empty[key].length})`,
        `${ms(median(j[key]))} − ${ms(median(w.empty[key]))} = ${ms(excess)}; statement alone ${ms(stmt(j))}`,
        frame ? '≤ 1.5 × statement + one frame' : '≤ 1.5 × statement',
        verdict(excess <= bound),
      ]);
    }
  }
  for (const [name, label, target] of [['tenYears', `${JOURNAL_DAYS} days`, 1.15], ['fiftyYears', `${FIFTY_YEARS} days`, 1.3]]) {
    if (!w[name]?.answer?.length) continue;
    const t = median(w[name].answer), e = median(w.empty.answer);
    rows.push([
      `Launch → keypad answers a press, ${label} / empty, WebKitGTK (median of ${w[name].answer.length}, interleaved)`,
      `${ms(t)} / ${ms(e)}: ratio ${ratio(t, e).toFixed(2)}`,
      `ratio ≤ ${target}`,
      verdict(ratio(t, e) <= target),
    ]);
  }
  for (const [what, key] of [['at rest', 'pss'], [`after ${MEMORY_PRESSES} presses`, 'pssAfter50']]) {
    if (!w.tenYears?.[key]?.length || !w.empty?.[key]?.length) continue;
    const t = median(w.tenYears[key]), e = median(w.empty[key]);
    rows.push([
      `PSS of the process tree ${what}, ${JOURNAL_DAYS} days / empty, WebKitGTK (median of ${w.empty[key].length} launches)`,
      `${mib(t)} / ${mib(e)}: ratio ${ratio(t, e).toFixed(2)}`,
      'ratio ≤ 1.1',
      verdict(ratio(t, e) <= 1.1),
    ]);
  }
  return rows;
}

function pressCostRows(r) {
  const rows = [];
  const c = r.pressCost;
  if (c?.program?.length && c?.bare?.length) {
    const pick = (k, f) => median(c[k].map(f));
    const cpu = { p: pick('program', (p) => p.cpu), b: pick('bare', (p) => p.cpu) };
    const status = { p: pick('program', (p) => p.status), b: pick('bare', (p) => p.status) };
    const n = `median of ${c.program.length} / ${c.bare.length}, ${PRESS_COST_ROUNDS} launches each, interleaved`;
    rows.push([
      `CPU per key press, every thread of the tree, idle subtracted, streak badge shown / bare web view with the same press look (CPU painting) (${n})`,
      `${ms(cpu.p)} / ${ms(cpu.b)}: ratio ${ratio(cpu.p, cpu.b).toFixed(2)} (idle: ${median(c.idle.program).toFixed(1)}% / ${median(c.idle.bare).toFixed(1)}% of a core)`,
      'ratio ≤ 1.3',
      verdict(ratio(cpu.p, cpu.b) <= 1.3),
    ]);
    rows.push([
      `Key press → status line changed / bare web view's press → text (${n})`,
      `${ms(status.p)} / ${ms(status.b)}: ratio ${ratio(status.p, status.b).toFixed(2)}`,
      'ratio ≤ 1.3',
      verdict(ratio(status.p, status.b) <= 1.3),
    ]);
    const shots = c.program.map((p) => p.snapshots);
    rows.push([
      `Page snapshots per key press, streak badge shown (${c.program.length} presses)`,
      `median ${median(shots)}, most ${Math.max(...shots)}`,
      '≤ 2',
      verdict(Math.max(...shots) <= 2),
    ]);
  }
  const l = r.badgeLoad;
  if (l?.shown?.length) {
    const shown = median(l.shown);
    rows.push([
      `RSS of the program while a page script shows the badge at the largest place and strip taken (64 x 64, 32 frames of 256 x 256, ${(l.stripBytes / 1048576).toFixed(1)} MiB of base64) / at rest (median of ${l.shown.length})`,
      `${mib(shown)} / ${mib(l.rest)}: ratio ${ratio(shown, l.rest).toFixed(2)}`,
      'ratio ≤ 1.1',
      verdict(ratio(shown, l.rest) <= 1.1),
    ]);
    rows.push([
      `Main-thread CPU of the largest \`show_badge_frames\` taken, call → answer, idle subtracted (median of ${l.main.length})`,
      `${ms(median(l.main))} (most ${ms(Math.max(...l.main))}); the page's round trip ${ms(median(l.answer))}, \`hide_badge_frames\` after it ${ms(median(l.hide))}`,
      '≤ 20 ms',
      verdict(median(l.main) <= 20),
    ]);
  }
  return rows;
}

// Growth after the warm-up (the first step of presses, the first windows), per step or window,
// of the anonymous part: the PSS of shared pages moves with every other process on the machine.
function growthRows(g) {
  const rows = [];
  const p = g?.presses;
  if (p?.program?.length && p?.bare?.length) {
    const per100 = (s) => (s.at(-1).anon - s[1].anon) / (s.length - 2) / 1024;
    const steps = (s, k) => s.map((m) => mib(m[k])).join(', ');
    const bound = 1.5 * Math.max(0, per100(p.bare)) + 2;
    rows.push([
      `Memory over ${GROWTH_PRESSES} key presses, empty journal (the streak badge from the first press) / bare web view with the same press look: PSS of the process tree, anonymous part, after 0, ${GROWTH_STEP}, … presses`,
      `PSS ${steps(p.program, 'pss')} / ${steps(p.bare, 'pss')}; anonymous ${steps(p.program, 'anon')} / ${steps(p.bare, 'anon')}: growth per ${GROWTH_STEP} presses after the first ${GROWTH_STEP}, ${per100(p.program).toFixed(1)} MiB / ${per100(p.bare).toFixed(1)} MiB`,
      `≤ 1.5 × bare + 2 MiB per ${GROWTH_STEP} (${bound.toFixed(1)} MiB)`,
      verdict(per100(p.program) <= bound),
    ]);
  }
  const w = g?.windows;
  if (w?.program?.length === 2 && w?.bare?.length === 2) {
    const per = (s) => (s[1].anon - s[0].anon) / (WINDOW_CYCLES - WINDOW_WARM_UPS);
    const kib = (v) => `${v.toFixed(0)} KiB`;
    const both = (s) => `PSS ${s.map((m) => mib(m.pss)).join(', ')}, anonymous ${s.map((m) => mib(m.anon)).join(', ')}`;
    const bound = Math.max(0, per(w.bare)) + 16;
    rows.push([
      `Memory after ${WINDOW_WARM_UPS} and ${WINDOW_CYCLES} settings windows opened and closed / bare web view's second window: PSS of the process tree, anonymous part`,
      `${both(w.program)} / ${both(w.bare)}: growth per window after the first ${WINDOW_WARM_UPS}, ${kib(per(w.program))} / ${kib(per(w.bare))}`,
      `≤ bare + 16 KiB a window (${kib(bound)})`,
      verdict(per(w.program) <= bound),
    ]);
  }
  return rows;
}

// --- main -------------------------------------------------------------------------------------

// Arguments pick sections (native chromium journal-size chromium-journal startup webkit-journal
// webkit-size badge idle press-cost badge-load memory-growth,
// and presses: the older ten-year presses in the real window, left out of a whole run since
// webkit-journal times the same presses) for a quick look; the table and RESULTS.md come only
// from a whole run.
const only = new Set(process.argv.slice(2));
const want = (name) => (only.size === 0 ? name !== 'presses' : only.has(name));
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
if (want('journal-size')) {
  log("the journal's size: statements, and presses and view switches in Chromium");
  results.journalSize = await attempt('journal-size', () => journalSize());
}
if (want('chromium-journal')) {
  log('the journal at three sizes in Chromium');
  results.chromiumJournal = await attempt('chromium-journal', () => journalInChromium());
}
// The sections in a desktop of their own, in the order they run: name, what the log says, where
// the result goes, the measure.
const desktopSections = [
  ['startup', 'start-up and memory', 'startup', startupAndMemory],
  ['presses', 'key presses in WebKitGTK', 'webkitPresses', pressesInWebKit],
  ['webkit-journal', 'the journal at three sizes in WebKitGTK', 'webkitJournal', journalInWebKit],
  ['webkit-size', 'a press at a hundred years in WebKitGTK', 'webkitSize', webkitSize],
  ['badge', 'the streak badge at rest', 'badge', badgeIdle],
  ['press-cost', 'what a key press costs', 'pressCost', pressCost],
  ['badge-load', 'what a page script can make the window spend on a badge', 'badgeLoad', badgeLoad],
  ['memory-growth', 'memory over many key presses and settings windows', 'memoryGrowth', memoryGrowth],
  ['idle', 'idle', 'idle', idle],
].filter(([name]) => want(name));
if (desktopSections.length > 0) {
  const desktop = await startDesktop();
  try {
    for (const [name, what, key, measure] of desktopSections) {
      log(what);
      results[key] = await attempt(name, () => measure(desktop));
    }
  } finally {
    await desktop.stop();
  }
}

// BENCH_WRITE=1 writes the table of a run of some sections too (the others left out of it).
if (only.size && !process.env.BENCH_WRITE) {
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
    'The machine may be shared with other work while this runs, so absolute times and CPU figures',
    'move from run to run: what counts is each ratio, measured within one run. Press timings are',
    'medians after two warm-up presses; "launch" is the program\'s start in the real window and the',
    'navigation\'s start in Chromium; idle CPU is utime + stime of the whole process tree.',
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
