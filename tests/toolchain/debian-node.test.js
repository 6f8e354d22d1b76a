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

  // Debian's own build of Node (its versions carry "+dfsg"), whichever Node this machine has.
  const { stdout: madison } = await run('apt-cache', ['madison', 'nodejs']);
  const version = madison.split('\n').map((l) => l.split('|')[1]?.trim()).find((v) => v?.includes('+dfsg'));
  assert.ok(version, `apt knows no Debian nodejs (apt-get update first?):\n${madison}`);
  assert.match(version, /^18\./, 'Debian 12 ships Node 18');

  // What installing it with npm would bring that this machine lacks, as apt resolves it.
  const { stdout: plan } = await run('apt-get', [
    '-s', '-y', '--allow-downgrades', '--no-install-recommends', 'install', `nodejs=${version}`, 'npm',
  ], big);
  const packages = [...plan.matchAll(/^Inst (\S+) (?:\[[^\]]*\] )?\((\S+) /gm)].map(([, name, v]) => `${name}=${v}`);
  const debs = path.join(work, 'debs');
  const overlay = path.join(work, 'debian');
  await mkdir(debs);
  await mkdir(path.join(overlay, 'usr'), { recursive: true });
  const started = Date.now();
  if (packages.length) await run('apt-get', ['download', '-q', ...packages], { cwd: debs, ...big, timeout: 10 * 60 * 1000 });
  const files = (await readdir(debs)).filter((f) => f.endsWith('.deb'));
  assert.equal(files.length, packages.length, `downloaded ${files.length} of ${packages.length} packages`);
  await inParallel(files.map((f) => () => run('dpkg', ['-x', path.join(debs, f), overlay])), 4);
  t.diagnostic(`${files.length} Debian packages fetched and unpacked in ${Math.round((Date.now() - started) / 1000)} s`);

  // A copy of the page's sources, without this tree's node_modules and dist.
  const project = path.join(work, 'project');
  await mkdir(project);
  for (const name of ['package.json', 'package-lock.json', 'page'])
    await cp(path.join(root, name), path.join(project, name), { recursive: true });

  // Debian's files over /usr, seen only inside the namespace: there /usr/bin/node and npm are
  // Debian's, with the built-in modules Debian's Node loads from /usr/share/nodejs.
  const script = [
    'set -e',
    'mount --make-rprivate /',
    'mount -t overlay overlay -o "lowerdir=$1/usr:/usr" /usr',
    'export LD_LIBRARY_PATH=/usr/lib/x86_64-linux-gnu',
    'cd "$2"',
    'echo "node $(node --version) npm $(npm --version)"',
    'npm ci --no-audit --no-fund --loglevel=error',
    'ZIZO_WERROR=1 npm run --silent build',
  ].join('\n');
  const built = await run('unshare', [...namespace, 'sh', '-c', script, 'sh', overlay, project], {
    ...big,
    timeout: 10 * 60 * 1000,
    env: { ...process.env, PATH: '/usr/bin:/bin' },
  }).catch((error) => assert.fail(`the build on Debian's Node failed:\n${error.stdout}\n${error.stderr}`));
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
