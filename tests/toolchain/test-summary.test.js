// The closing lines of scripts/test, from a fixture of each kind of log with skips in it: node's
// TAP (skips by option, by t.skip and inside a parent), CTest's JUnit file (GoogleTest's skips and
// a skip by exit code) and the fuzz run's lines.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';

const run = promisify(execFile);
const root = fileURLToPath(new URL('../..', import.meta.url));
const fixtures = path.join(root, 'tests/fixtures/test-summary');
const logs = ['native.xml', 'desktop.tap', 'fuzz.log'].map((f) => path.join(fixtures, f));

const summary = (args) => run('node', [path.join(root, 'scripts/test-summary.mjs'), ...args])
  .then(({ stdout }) => ({ code: 0, lines: stdout.trim().split('\n') }),
    (error) => ({ code: error.code, lines: error.stdout.trim().split('\n') }));

const SKIPS = [
  'skipped: native: InstallHelper.InstallsOnlyItsOwnSignedCallAndRefusesTheRest: the helper runs only as root',
  'skipped: native: Minisign.VerifiesWhatMinisignSigned: minisign is not installed <minisign>',
  'skipped: native: SetupPreferences.RefusesADeviceNode: cannot make a device node here',
  'skipped: desktop: KDE, KWin on Wayland: alt+space toggles the window: kwin-wayland and xwayland are not installed',
  'skipped: desktop: two monitors: Xorg cannot start here',
  "skipped: desktop: a prepared icon folder is never followed > another user's folder: giving a folder to another user needs root",
  'skipped: fuzz: unpack_fuzz: no private mount namespace to confine it (needs root or user namespaces)',
];

test('every skipped case is counted once and listed with its reason above the closing line', async () => {
  const { code, lines } = await summary(logs);
  assert.deepEqual(lines, [...SKIPS, '11 passed, 2 failed, 7 skipped']);
  assert.equal(code, 1, 'a failure fails the run');
});

test("CI's rule turns the skips of what it must run into failures, and leaves the others skipped", async () => {
  const ci = await readFile(path.join(root, '.ci/run'), 'utf8');
  const rule = ci.match(/^export ZIZO_TEST_MUST_RUN='([^']*)'$/m)[1];
  const { lines } = await summary(['--must-run', rule, ...logs]);
  const must = (line) => line.replace(/^skipped: (.*): ([^:]*)$/, 'failed: $1: skipped, but this machine must run it ($2)');
  const mustRun = [0, 3, 6];
  assert.deepEqual(lines, [
    ...SKIPS.map((line, i) => (mustRun.includes(i) ? must(line) : line)),
    '11 passed, 5 failed, 4 skipped',
  ]);
});

test('a suite that fails without a failing case, or leaves no log, is a failure', async (t) => {
  const dir = await mkdtemp(path.join(tmpdir(), 'zizo-summary-'));
  t.after(() => rm(dir, { recursive: true, force: true }));
  const tap = await readFile(path.join(fixtures, 'desktop.tap'), 'utf8');
  // All passing, yet node exited 1 (a file that did not load is not always a case of its own).
  await writeFile(path.join(dir, 'page.tap'), tap.replace(/^# fail 1$/m, '# fail 0').replace(/^not ok 5/m, 'ok 5'));
  await writeFile(path.join(dir, 'page.rc'), '1\n');
  await writeFile(path.join(dir, 'fuzz.log'), 'fuzz: clang++-16 not found (scripts/setup installs it)\n');
  await writeFile(path.join(dir, 'fuzz.rc'), '1\n');
  const cases = [
    [['page.tap'], 'failed: page: exited with 1', '3 passed, 1 failed, 3 skipped'],
    [['fuzz.log'], 'failed: fuzz: gave no results', '0 passed, 1 failed, 0 skipped'],
    [['e2e.tap'], 'failed: e2e: gave no results', '0 passed, 1 failed, 0 skipped'],
    [['--failed', 'the update test build', 'fuzz.log'], 'failed: the update test build', '0 passed, 2 failed, 0 skipped'],
  ];
  for (const [args, reason, last] of cases) {
    const { code, lines } = await summary(args.map((a) => (/\.\w+$/.test(a) ? path.join(dir, a) : a)));
    assert.ok(lines.includes(reason), `${args}: ${lines}`);
    assert.equal(lines.at(-1), last, String(args));
    assert.equal(code, 1, String(args));
  }
});
