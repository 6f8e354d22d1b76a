// The page builds with Debian 12's own Node and npm, which scripts/setup installs on a machine
// that has no Node of its own. Their packages (and what they need that this machine lacks) are
// fetched with apt-get download, unpacked with dpkg -x and laid over /usr in a mount namespace of
// this test's own, so the machine's Node stays as it is. There `npm ci` installs from the
// committed lock file and the strict page build (a warning fails it) runs; the files it writes
// are those the machine's own Node writes from the same sources.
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

/** How this process can get a mount namespace of its own: unshare's options, or null. */
function mountNamespace() {
  for (const options of [['--mount'], ['--user', '--map-root-user', '--mount']]) {
    if (spawnSync('unshare', [...options, 'true'], { stdio: 'ignore' }).status === 0) return options;
  }
  return null;
}

const namespace = mountNamespace();
const skip = spawnSync('apt-get', ['--version'], { stdio: 'ignore' }).status !== 0
  ? 'apt-get is not here (not a Debian machine)'
  : !namespace && 'no mount namespace can be made here (unshare --mount needs root or user namespaces)';

/** Every file below `dir`, relative to it, sorted. */
async function filesBelow(dir) {
  const entries = await readdir(dir, { recursive: true, withFileTypes: true });
  return entries.filter((e) => e.isFile()).map((e) => path.relative(dir, path.join(e.parentPath ?? e.path, e.name))).sort();
}

/** Runs `tasks` (functions giving promises), `limit` at a time. */
async function inParallel(tasks, limit) {
  const queue = [...tasks];
  await Promise.all(Array.from({ length: limit }, async () => {
    while (queue.length) await queue.shift()();
  }));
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
