// Debian 12's own Node and npm, which scripts/setup installs on a machine that has no Node of its
// own, build the page and run the node suites. tests/toolchain/debian-node fetches their packages
// (and what they need that this machine lacks) and lays them over /usr in a mount namespace of the
// command's own, so the machine's Node stays as it is. There `npm ci` installs from the committed
// lock file and the strict page build (a warning fails it) writes the files the machine's own Node
// writes from the same sources; the page and e2e suites pass; and scripts/node-tests.mjs, the
// runner of scripts/test, keeps to the number of files at a time it is given, on either Node.
import assert from 'node:assert/strict';
import { execFile, spawnSync } from 'node:child_process';
import { cp, mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const big = { maxBuffer: 64 * 1024 * 1024 };
const debianNode = path.join(root, 'tests', 'toolchain', 'debian-node');
const runner = path.join(root, 'scripts', 'node-tests.mjs');
// Kept in the build folder, fetched once for all these tests and the next run.
const unpacked = path.join(path.resolve(process.env.ZIZO_BUILD_DIR ?? path.join(root, 'build')), 'debian-node');

const canNamespace = ['--mount', '--user --map-root-user --mount']
  .some((options) => spawnSync('unshare', [...options.split(' '), 'true'], { stdio: 'ignore' }).status === 0);
const skip = spawnSync('apt-get', ['--version'], { stdio: 'ignore' }).status !== 0
  ? 'apt-get is not here (not a Debian machine)'
  : !canNamespace && 'no mount namespace can be made here (unshare --mount needs root or user namespaces)';

// Without the mark of this test file's own runner, which would make a runner below report to it.
const { NODE_TEST_CONTEXT, ...env } = process.env;

/** Runs `command` with Debian's node and npm: {stdout, stderr}, rejecting as execFile does. */
function underDebianNode(command, timeout, options = {}) {
  return run(debianNode, command, { ...big, timeout, ...options, env: { ...env, ZIZO_DEBIAN_NODE_DIR: unpacked } });
}

/** Every file below `dir`, relative to it, sorted. */
async function filesBelow(dir) {
  const entries = await readdir(dir, { recursive: true, withFileTypes: true });
  return entries.filter((e) => e.isFile()).map((e) => path.relative(dir, path.join(e.parentPath ?? e.path, e.name))).sort();
}

test('the page builds with Debian 12\'s own nodejs and npm, giving the same files', { skip, timeout: 15 * 60 * 1000 }, async (t) => {
  const work = await mkdtemp(path.join(tmpdir(), 'zizo-debian-node-'));
  t.after(() => rm(work, { recursive: true, force: true }));

  // A copy of the page's sources, without this tree's node_modules and dist.
  const project = path.join(work, 'project');
  await mkdir(project);
  for (const name of ['package.json', 'package-lock.json', 'page'])
    await cp(path.join(root, name), path.join(project, name), { recursive: true });

  const script = [
    'set -e',
    'cd "$1"',
    'echo "node $(node --version) npm $(npm --version)"',
    'npm ci --no-audit --no-fund --loglevel=error',
    'ZIZO_WERROR=1 npm run --silent build',
  ].join('\n');
  const built = await underDebianNode(['sh', '-c', script, 'sh', project], 10 * 60 * 1000)
    .catch((error) => assert.fail(`the build on Debian's Node failed:\n${error.stdout}\n${error.stderr}`));
  assert.match(built.stdout, /^node v18\.\d+\.\d+ npm 9\.\d+\.\d+$/m, built.stdout);

  // The machine's own Node, from the same sources and packages.
  const machine = path.join(work, 'machine-dist');
  await run(process.execPath, [
    path.join(project, 'node_modules', 'vite', 'bin', 'vite.js'), 'build',
    '--config', path.join(project, 'page', 'vite.config.js'), '--outDir', machine, '--emptyOutDir',
  ], { cwd: project, ...big });

  const dist = path.join(project, 'dist');
  const names = await filesBelow(dist);
  // One page, one script and one stylesheet with content-hashed names.
  assert.equal(names.length, 3, names.join(', '));
  assert.ok(names.includes('index.html'), names.join(', '));
  for (const kind of ['js', 'css'])
    assert.equal(names.filter((n) => new RegExp(`^assets/index-[\\w-]{8}\\.${kind}$`).test(n)).length, 1, names.join(', '));
  assert.deepEqual(await filesBelow(machine), names);
  for (const name of names)
    assert.ok((await readFile(path.join(dist, name))).equals(await readFile(path.join(machine, name))), `${name} differs`);
});

test('the page and e2e suites pass on Debian\'s Node', { skip, timeout: 10 * 60 * 1000 }, async () => {
  const files = [];
  for (const suite of ['page', 'e2e']) {
    for (const f of (await readdir(path.join(root, 'tests', suite))).filter((f) => f.endsWith('.test.js')))
      files.push(path.join(root, 'tests', suite, f));
  }
  // As scripts/test runs the e2e suite: four files at a time.
  const { stdout } = await underDebianNode(['sh', '-c', 'node --version && exec node "$@"', 'sh', runner, '--concurrency=4', ...files],
    8 * 60 * 1000, { cwd: root })
    .catch((error) => assert.fail(`a suite failed on Debian's Node:\n${error.stdout}\n${error.stderr}`));
  assert.match(stdout, /^v18\./);
  assert.match(stdout, /^# fail 0$/m);
  assert.ok(Number(/^# pass (\d+)$/m.exec(stdout)?.[1]) >= files.length, stdout);
});

// Four files that each wait (up to 15 s, or until the others are done) for a second one to run
// beside them, stay a moment for a third to show up, and note the most they saw running at once;
// the last one also has a failing test.
const overlapFile = (dir, last) => `
import { test } from 'node:test';
import { readdirSync, rmSync, writeFileSync, appendFileSync } from 'node:fs';
const dir = ${JSON.stringify(dir)};
const count = (prefix) => readdirSync(dir).filter((f) => f.startsWith(prefix)).length;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
test('runs beside another', async () => {
  writeFileSync(dir + '/running-' + process.pid, '');
  let most = 0;
  for (let waited = 0; waited < 15000 && most < 2 && count('done-') < 3; waited += 50) {
    most = Math.max(most, count('running-'));
    await sleep(50);
  }
  for (let i = 0; i < 30; i++) {
    most = Math.max(most, count('running-'));
    await sleep(50);
  }
  rmSync(dir + '/running-' + process.pid);
  writeFileSync(dir + '/done-' + process.pid, '');
  appendFileSync(dir + '/most', most + '\\n');
});
${last ? "test('fails', () => { throw new Error('as it should'); });" : ''}
`;

test('the runner runs files two at a time and fails with a failing test, on either Node', { skip, timeout: 5 * 60 * 1000 }, async (t) => {
  const work = await mkdtemp(path.join(tmpdir(), 'zizo-runner-'));
  t.after(() => rm(work, { recursive: true, force: true }));
  for (const [name, runIt] of [
    ['this machine\'s', (args) => run(process.execPath, args, { ...big, env })],
    ['Debian\'s', (args) => underDebianNode(['node', ...args], 4 * 60 * 1000)],
  ]) {
    const dir = path.join(work, name.replace(/\W/g, ''));
    await mkdir(dir);
    const files = [];
    for (let i = 1; i <= 4; i++) {
      files.push(path.join(dir, `f${i}.test.mjs`));
      await writeFile(files.at(-1), overlapFile(dir, i === 4));
    }
    const failed = await runIt([runner, '--concurrency=2', ...files]).then(() => null, (error) => error);
    assert.ok(failed, `${name} Node: the runner succeeded with a failing test`);
    assert.equal(failed.code, 1, `${name} Node: ${failed.stderr}`);
    assert.match(failed.stdout, /^# pass 4$/m, `${name} Node:\n${failed.stdout}`);
    assert.match(failed.stdout, /^# fail 1$/m, `${name} Node:\n${failed.stdout}`);
    // The first two always meet; none ever saw a third.
    const most = (await readFile(path.join(dir, 'most'), 'utf8')).trim().split('\n').map(Number);
    assert.equal(most.length, 4, `${name} Node: ${most}`);
    assert.equal(Math.max(...most), 2, `${name} Node: the most files running at once were ${most}`);
  }
});
