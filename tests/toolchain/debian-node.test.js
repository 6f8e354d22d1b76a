// Debian 12's own Node and npm, which scripts/setup installs on a machine that has no Node of its
// own, build the page and run the node suites. tests/toolchain/debian-node fetches their packages
// (and what they need that this machine lacks) and lays them over /usr in a mount namespace of the
// command's own, so the machine's Node stays as it is. There `npm ci` installs from the committed
// lock file and the strict page build (a warning fails it) writes the files the machine's own Node
// writes from the same sources; and the page and e2e suites pass, run as scripts/test runs them.
import assert from 'node:assert/strict';
import { execFile, spawnSync } from 'node:child_process';
import { cp, mkdir, mkdtemp, readFile, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const big = { maxBuffer: 64 * 1024 * 1024 };
const debianNode = path.join(root, 'tests', 'toolchain', 'debian-node');
// Kept in the build folder, fetched once for all these tests and the next run.
const unpacked = path.join(path.resolve(process.env.ZIZO_BUILD_DIR ?? path.join(root, 'build')), 'debian-node');

const canNamespace = ['--mount', '--user --map-root-user --mount']
  .some((options) => spawnSync('unshare', [...options.split(' '), 'true'], { stdio: 'ignore' }).status === 0);
const skip = spawnSync('apt-get', ['--version'], { stdio: 'ignore' }).status !== 0
  ? 'apt-get is not here (not a Debian machine)'
  : !canNamespace && 'no mount namespace can be made here (unshare --mount needs root or user namespaces)';

// Without the mark of this file's own test runner, which would make the one below report to it.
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
  const { stdout } = await underDebianNode(['sh', '-c', 'node --version && exec node "$@"', 'sh',
    '--test', '--test-reporter=tap', '--test-concurrency=4', ...files],
    8 * 60 * 1000, { cwd: root })
    .catch((error) => assert.fail(`a suite failed on Debian's Node:\n${error.stdout}\n${error.stderr}`));
  assert.match(stdout, /^v18\./);
  assert.match(stdout, /^# fail 0$/m);
  assert.ok(Number(/^# pass (\d+)$/m.exec(stdout)?.[1]) >= files.length, stdout);
});
