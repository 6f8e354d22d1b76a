// One real update of a built bundle. A second build of the program asks a local HTTPS server of
// this test for releases (its own certificate authority, trusted by that build alone) and checks
// packages against a key made here by minisign, given to the build as minisign wrote it. The test serves a newer release whose package is that bundle
// plus a marker file, its Info.plist stating 0.8.0, presses Update and Restart in the real window,
// and looks at the disk, the processes and the journal; a package with a bad signature, and a
// signed one of an older or the installed release, must leave the bundle as it was.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { cp, lstat, mkdir, mkdtemp, readdir, readFile, readlink, rm, stat, utimes, writeFile } from 'node:fs/promises';
import https from 'node:https';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { buildDir, startDesktop, waitFor } from './lib/desktop.js';
import {
  BADGE_BOX,
  BANNER_BUTTON,
  BANNER_BUTTON_SPAN,
  BANNER_LEFT,
  BANNER_SHIFT,
  BANNER_TOP,
  block,
  defaultPlace,
  flamePixels,
  journalOfDays,
  journalRows,
  keyCentre,
} from './lib/page.js';

const run = promisify(execFile);
const sourceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const BUNDLE = 'Quelto Zizo Rerired.app';
const EXE = path.join('Contents', 'MacOS', 'quelto-zizo-rerired');
const MARKER = path.join('Contents', 'Resources', 'update-marker.txt');
// Where scripts/test has already built this configuration once, so only the settings change here.
const updateBuildDir = process.env.ZIZO_UPDATE_BUILD_DIR ?? path.join(buildDir, 'update-build');

let work; // this run's keys, certificates and packages
let server;
let routes = {}; // path → {type, body}
let origin; // "https://127.0.0.1:<port>"
let builtBundle;

const exists = (p) => lstat(p).then(() => true, () => false);
const sh = (command, args, options = {}) =>
  run(command, args, { maxBuffer: 64 * 1024 * 1024, ...options }).then((r) => r.stdout);
/** Signs `file` with this run's key as a publisher does; the signature file's text in base64. */
async function sign(file) {
  const sig = path.join(work, `${path.basename(file)}.minisig`);
  await sh('minisign', ['-S', '-s', path.join(work, 'update.key'), '-m', file, '-x', sig]);
  return (await readFile(sig)).toString('base64');
}

/** A certificate authority of this run and a server certificate for 127.0.0.1 signed by it. */
async function makeCertificates(dir) {
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  await writeFile(path.join(dir, 'ext.cnf'), 'subjectAltName=IP:127.0.0.1\n');
  await sh('openssl', ['req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Zizo Update Test CA'], { cwd: dir });
  await sh('openssl', ['req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=127.0.0.1'], { cwd: dir });
  await sh('openssl', ['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
    '-days', '2', '-extfile', 'ext.cnf', '-out', 'server.pem'], { cwd: dir });
}

/** The compiler launcher of the main build (ccache on a developer's machine), if any. */
async function launcher() {
  const cache = await readFile(path.join(buildDir, 'CMakeCache.txt'), 'utf8').catch(() => '');
  return cache.match(/^CMAKE_CXX_COMPILER_LAUNCHER:[A-Z]+=(.+)$/m)?.[1];
}

/** Builds the program with this run's endpoint, key and CA; resolves with its bundle. */
async function buildUpdateTestProgram({ host, pubkey, ca }) {
  // Set once, as scripts/test does: changing it later would rebuild everything.
  const use = (await exists(path.join(updateBuildDir, 'CMakeCache.txt'))) ? undefined : await launcher();
  await sh('cmake', ['-S', sourceDir, '-B', updateBuildDir, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=RelWithDebInfo',
    '-DBUILD_TESTING=OFF', `-DZIZO_UPDATE_HOST=${host}`, `-DZIZO_UPDATE_PUBKEY=${pubkey}`, `-DZIZO_UPDATE_TEST_CA=${ca}`,
    ...(use ? [`-DCMAKE_C_COMPILER_LAUNCHER=${use}`, `-DCMAKE_CXX_COMPILER_LAUNCHER=${use}`] : [])]);
  await sh('cmake', ['--build', updateBuildDir, '--target', 'quelto-zizo-rerired'], { timeout: 30 * 60 * 1000 });
  return path.join(updateBuildDir, BUNDLE);
}

before(async () => {
  work = await mkdtemp(path.join(tmpdir(), 'zizo-update-test-'));
  await makeCertificates(work);
  server = https.createServer(
    { key: await readFile(path.join(work, 'server.key')), cert: await readFile(path.join(work, 'server.pem')) },
    (req, res) => {
      const route = routes[req.url];
      if (!route) return res.writeHead(404).end();
      res.writeHead(200, { 'Content-Type': route.type, 'Content-Length': route.body.length }).end(route.body);
    },
  );
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const host = `127.0.0.1:${server.address().port}`;
  origin = `https://${host}`;
  // The whole key file in base64, padding and all (not the path: the file goes with this run,
  // while the build directory stays).
  await sh('minisign', ['-G', '-W', '-p', path.join(work, 'update.pub'), '-s', path.join(work, 'update.key')]);
  const pubkey = (await readFile(path.join(work, 'update.pub'))).toString('base64');
  builtBundle = await buildUpdateTestProgram({ host, pubkey, ca: path.join(work, 'ca.pem') });
}, { timeout: 40 * 60 * 1000 });

after(async () => {
  server?.close();
  server?.closeAllConnections();
  if (work) await rm(work, { recursive: true, force: true });
});

/**
 * A tar.gz of `bundle` (made by GNU tar, as a release is packed) plus a marker file, its
 * Info.plist stating release `version`.
 */
async function makePackage(name, marker, version = '0.8.0') {
  const staging = path.join(work, `${name}-staging`);
  await cp(builtBundle, path.join(staging, BUNDLE), { recursive: true, verbatimSymlinks: true });
  await writeFile(path.join(staging, BUNDLE, MARKER), marker);
  const plist = path.join(staging, BUNDLE, 'Contents', 'Info.plist');
  const versions = /(<key>CFBundle(?:ShortVersionString|Version)<\/key>\s*<string>)[^<]*(<\/string>)/g;
  await writeFile(plist, (await readFile(plist, 'utf8')).replace(versions, `$1${version}$2`));
  const file = path.join(work, `${name}.tar.gz`);
  await sh('tar', ['-czf', file, '-C', staging, BUNDLE]);
  await rm(staging, { recursive: true, force: true });
  return file;
}

/** Announces release `version` with `pkg` and `signature` under this build's platform key. */
async function serveRelease(pkg, signature, version = 'v0.8.0') {
  const url = `/${path.basename(pkg)}`;
  const release = {
    version,
    notes: 'A marker file',
    pub_date: '2026-12-01T12:00:00Z',
    platforms: { 'linux-x86_64': { url: origin + url, signature } },
  };
  routes = {
    '/latest.json': { type: 'application/json', body: Buffer.from(JSON.stringify(release)) },
    [url]: { type: 'application/gzip', body: await readFile(pkg) },
  };
}

/** Every entry below `dir`: its kind, mode and, for files, a SHA-256 of the content. */
async function fingerprint(dir) {
  const out = {};
  const walk = async (rel) => {
    for (const name of (await readdir(path.join(dir, rel))).sort()) {
      const p = path.join(rel, name);
      const s = await lstat(path.join(dir, p));
      if (s.isDirectory()) {
        out[p] = `dir ${s.mode.toString(8)}`;
        await walk(p);
      } else if (s.isSymbolicLink()) {
        out[p] = `link ${await readlink(path.join(dir, p))}`;
      } else {
        const sum = createHash('sha256').update(await readFile(path.join(dir, p))).digest('hex');
        out[p] = `file ${s.mode.toString(8)} ${sum}`;
      }
    }
  };
  await walk('');
  return out;
}

/**
 * A desktop with the test build's bundle copied to a folder of its own, and a private TMPDIR on
 * another file system where there is one (/dev/shm, a tmpfs, as /tmp is on several systems).
 */
async function installedDesktop(t) {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const apps = path.join(desktop.root, 'apps');
  await cp(builtBundle, path.join(apps, BUNDLE), { recursive: true, verbatimSymlinks: true });
  const shm = await stat('/dev/shm').catch(() => null);
  let tmp;
  if (shm?.isDirectory() && shm.dev !== (await stat(apps)).dev) {
    tmp = await mkdtemp('/dev/shm/zizo-update-test-tmp-');
    t.after(() => rm(tmp, { recursive: true, force: true }));
  } else {
    tmp = path.join(desktop.root, 'tmp');
    await mkdir(tmp);
  }
  return { desktop, apps, tmp, bundle: path.join(apps, BUNDLE) };
}

const isBannerGreen = ([r, g, b]) => g > r + 20 && g > b + 20 && g < 140;

/** Waits until the window at its default place shows the update banner. */
function waitForBanner(desktop, said) {
  const [left, top] = defaultPlace(desktop);
  return waitFor(async () => {
    const shot = await desktop.screenshot('banner');
    const seen = await desktop.pixel(shot, left + BANNER_LEFT + 3, top + BANNER_TOP + 3);
    await rm(shot, { force: true });
    return isBannerGreen(seen);
  }, { timeout: 60000, interval: 300, what: () => `the update banner (program said: ${said()})` });
}

/** Starts the installed program and waits until its window shows the update banner. */
async function startWithBanner(desktop, bundle, tmp) {
  const program = desktop.spawn('program', path.join(bundle, EXE), [], { env: { TMPDIR: tmp } });
  await desktop.waitForWindow({ pid: program.pid });
  await waitForBanner(desktop, () => program.stderr);
  const [left, top] = defaultPlace(desktop);
  return { program, left, top };
}

/**
 * The banner's main button as it looks: its colour at the watch point (dimmed while disabled)
 * and its width, which follows its label (the font is monospaced). The button's border is
 * lighter than the banner just above it.
 */
async function buttonLook(desktop, left, top) {
  const [x, y] = [left + BANNER_BUTTON[0], top + BANNER_BUTTON[1]];
  const from = left + BANNER_BUTTON_SPAN[0];
  const shot = await desktop.screenshot('button');
  try {
    const row = await desktop.row(shot, from, y, x - from + 1);
    const above = await desktop.row(shot, from, top + BANNER_TOP + 2, x - from + 1);
    // From the watch point leftwards, the button ends where the banner shows through again.
    const plain = (i) => Math.abs(row[i][0] - above[i][0]) < 8;
    let edge = row.length - 1;
    while (edge >= 3 && !(plain(edge - 1) && plain(edge - 2) && plain(edge - 3))) edge -= 1;
    return { colour: row[row.length - 1], width: edge < 3 ? 0 : left + BANNER_BUTTON_SPAN[1] - (from + edge) };
  } finally {
    await rm(shot, { force: true });
  }
}

const same = (a, b) => a.every((c, i) => Math.abs(c - b[i]) <= 2);

/** Points at the main button and waits until its hover colour has faded in. */
async function hoverButton(desktop, left, top) {
  await desktop.exec('xdotool', ['mousemove', '--sync', String(left + BANNER_BUTTON[0]), String(top + BANNER_BUTTON[1])]);
  let last;
  return waitFor(async () => {
    const now = await buttonLook(desktop, left, top);
    const settled = last && same(now.colour, last.colour) && now.width === last.width;
    last = now;
    return settled && now;
  }, { timeout: 10000, interval: 300, what: 'the button to settle' });
}

/** Waits until the button is enabled (the hover colour of `update`) and `test(width)` holds. */
function buttonBecomes(desktop, left, top, update, test, what) {
  let seen;
  return waitFor(async () => {
    seen = await buttonLook(desktop, left, top);
    return same(seen.colour, update.colour) && test(seen.width);
  }, { timeout: 60000, interval: 200, what: () => `${what} (the button looks ${JSON.stringify(seen)}, "Update" ${JSON.stringify(update)})` });
}

const clickButton = (desktop, left, top) => desktop.click(left + BANNER_BUTTON[0], top + BANNER_BUTTON[1]);

const leftovers = (tmp) => readdir(tmp).then((names) => names.filter((n) => n.startsWith('zizo-update')));

// The process id of the program the restart started: the owner of a shown window that is not the
// old program's.
function restartedPid(desktop, program) {
  return waitFor(async () => {
    const ids = await desktop.exec('xdotool', ['search', '--onlyvisible', '--name', '']).catch(() => '');
    for (const id of ids.trim().split('\n').filter(Boolean)) {
      const owner = await desktop.windowPid(id).catch(() => 0);
      if (owner && owner !== program.pid) return owner;
    }
    return 0;
  }, { timeout: 60000, what: () => `a window of the restarted program (the old one said: ${program.stderr})` });
}

test('Update and Restart replace the bundle on disk and start the new one; the journal stays', async (t) => {
  const { desktop, apps, tmp, bundle } = await installedDesktop(t);
  const pkg = await makePackage('update', 'the new bundle\n');
  await serveRelease(pkg, await sign(pkg));
  const expected = path.join(work, 'expected');
  await mkdir(expected);
  await sh('tar', ['-xzf', pkg, '-C', expected]);

  // Today and yesterday in the journal, so that the streak's flame shows from the start and the
  // banner pushes it down with the history button when it comes.
  await journalOfDays(desktop, 1);
  const seeded = JSON.stringify(await journalRows(desktop));
  const { program, left, top } = await startWithBanner(desktop, bundle, tmp);
  const badge = { ...BADGE_BOX, x: left + BADGE_BOX.x, y: top + BADGE_BOX.y + BANNER_SHIFT };
  await waitFor(async () => flamePixels(await block(desktop, badge)) > 40, {
    timeout: 30000,
    what: 'the flame on the history button under the banner',
  });
  assert.equal(flamePixels(await block(desktop, { ...badge, y: top + BADGE_BOX.y })), 0, 'a flame above the banner');
  // Today's mood pressed again before the update (it was 1); the banner has pushed the keypad down.
  const [kx, ky] = keyCentre(3);
  await waitFor(async () => {
    if (JSON.stringify(await journalRows(desktop)) !== seeded) return true;
    await desktop.click(left + kx, top + ky + BANNER_SHIFT);
    return false;
  }, { timeout: 30000, interval: 1000, what: () => `a journal row (program said: ${program.stderr})` });
  const rows = await journalRows(desktop);

  const update = await hoverButton(desktop, left, top);
  await clickButton(desktop, left, top);
  // "Restart" is one letter wider than "Update".
  await buttonBecomes(desktop, left, top, update, (w) => w > update.width, '"Restart"');
  await clickButton(desktop, left, top);

  await waitFor(() => !program.alive(), { timeout: 30000, what: () => `the old process to end (${program.stderr})` });
  assert.equal(program.exitCode, 0, `the old process ended by ${program.signal}: ${program.stderr}`);
  const pid = await restartedPid(desktop, program);
  const restarted = desktop.adopt('restarted program', pid);

  // The new process runs the new bundle's executable, at the bundle's own place.
  const exe = path.join(bundle, EXE);
  assert.equal(await readlink(`/proc/${pid}/exe`), exe);
  assert.equal((await stat(`/proc/${pid}/exe`)).ino, (await stat(exe)).ino);
  assert.deepEqual(await fingerprint(bundle), await fingerprint(path.join(expected, BUNDLE)));
  assert.equal(await readFile(path.join(bundle, MARKER), 'utf8'), 'the new bundle\n');
  // The old bundle is gone: nothing beside the new one, nothing left in the temporary folder.
  assert.deepEqual(await readdir(apps), [BUNDLE]);
  assert.deepEqual(await leftovers(tmp), []);
  assert.deepEqual(await journalRows(desktop), rows);
  // Its page runs: it checks again and, still being 0.7.4, offers the release again.
  await waitForBanner(desktop, () => '(not watched)');
  assert.ok(restarted.alive(), 'the restarted program ended');
});

test('an update of an installed program brings its menu entry and icons in line with the new bundle', async (t) => {
  const { desktop, tmp } = await installedDesktop(t);
  const prefix = path.join(desktop.root, 'my prefix');
  await sh('cmake', ['--install', updateBuildDir, '--prefix', prefix]);
  const bundle = path.join(prefix, 'lib', 'quelto-zizo-rerired', BUNDLE);
  const theme = path.join(prefix, 'share', 'icons', 'hicolor');
  const entryFile = path.join(prefix, 'share', 'applications', 'com.tamsel.app.desktop');
  const icon = (size) => path.join(theme, size, 'apps', 'com.tamsel.app.png');
  // The theme has a cache, as a system's has, made long ago.
  await sh('gtk-update-icon-cache', ['-q', '-t', '-f', theme]);
  await utimes(path.join(theme, 'icon-theme.cache'), 1e9, 1e9);
  // The new release draws its small icon anew and says something else of itself.
  const resources = path.join('Contents', 'Resources');
  const newIcon = await readFile(path.join(builtBundle, resources, 'icons', '128x128.png'));
  const pkg = await makePackage('new-icons', 'new icons\n');
  const staged = path.join(work, 'new-icons-staging');
  await mkdir(staged);
  await sh('tar', ['-xzf', pkg, '-C', staged]);
  await writeFile(path.join(staged, BUNDLE, resources, 'icons', '32x32.png'), newIcon);
  const stagedEntry = path.join(staged, BUNDLE, resources, 'com.tamsel.app.desktop');
  await writeFile(stagedEntry, (await readFile(stagedEntry, 'utf8')).replace(/^Comment=.*$/m, 'Comment=Now with new icons'));
  await sh('tar', ['-czf', pkg, '-C', staged, BUNDLE]);
  await rm(staged, { recursive: true, force: true });
  await serveRelease(pkg, await sign(pkg));
  assert.notDeepEqual(await readFile(icon('32x32')), newIcon);

  const { program, left, top } = await startWithBanner(desktop, bundle, tmp);
  const update = await hoverButton(desktop, left, top);
  await clickButton(desktop, left, top);
  await buttonBecomes(desktop, left, top, update, (w) => w > update.width, '"Restart"');
  await clickButton(desktop, left, top);
  await waitFor(() => !program.alive(), { timeout: 30000, what: () => `the old process to end (${program.stderr})` });
  const pid = await restartedPid(desktop, program);
  desktop.adopt('restarted program', pid);

  assert.equal(await readFile(path.join(bundle, MARKER), 'utf8'), 'new icons\n');
  assert.deepEqual(await readFile(icon('32x32')), newIcon);
  const entry = await readFile(entryFile, 'utf8');
  assert.match(entry, /^Comment=Now with new icons$/m);
  assert.match(entry, new RegExp(`^Exec="${prefix.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}/bin/quelto-zizo-rerired"$`, 'm'));
  await sh('desktop-file-validate', [entryFile]);
  assert.ok((await stat(path.join(theme, 'icon-theme.cache'))).mtimeMs > 1e12, 'the icon cache was made anew');
});

// Serves what `serve` puts up, presses Update and sees "Failed", then "Retry" (enabled, and one
// letter narrower than "Update"), with the installed bundle as it was and the program running.
async function updateFails(t, serve) {
  const { desktop, apps, tmp, bundle } = await installedDesktop(t);
  const unchanged = await fingerprint(bundle);
  await serve();

  const { program, left, top } = await startWithBanner(desktop, bundle, tmp);
  const update = await hoverButton(desktop, left, top);
  await clickButton(desktop, left, top);
  await buttonBecomes(desktop, left, top, update, (w) => w > 0 && w < update.width, '"Retry"');

  assert.deepEqual(await fingerprint(bundle), unchanged);
  assert.deepEqual(await readdir(apps), [BUNDLE]);
  assert.deepEqual(await leftovers(tmp), []);
  assert.ok(program.alive(), program.stderr);
}

test('a package with a bad signature leaves the running bundle as it was and shows the failure', async (t) => {
  await updateFails(t, async () => {
    const pkg = await makePackage('tampered', 'not from the publisher\n');
    // Signed with the right key, but over other bytes.
    const other = path.join(work, 'other.bin');
    await writeFile(other, 'something else');
    await serveRelease(pkg, await sign(other));
  });
});

// A hostile or replaying update host announces a newer release than it serves: the publisher's
// real, signed package of an older release, or of the installed one.
for (const [what, version] of [['an older signed release', '0.6.0'], ['the installed release again', '0.7.4']]) {
  test(`${what}, announced as 9.9.9, leaves the running bundle as it was and shows the failure`, async (t) => {
    await updateFails(t, async () => {
      const pkg = await makePackage(`release-${version}`, `release ${version}\n`, version);
      await serveRelease(pkg, await sign(pkg), '9.9.9');
    });
  });
}
