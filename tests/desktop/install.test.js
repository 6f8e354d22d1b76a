// The installed program as a user gets it: `cmake --install` into a prefix of its own gives a
// menu entry that validates, the icons it names, and a launcher that starts the real program,
// whose windows carry the entry's class; the uninstall script takes all of it away again.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { lstat, mkdir, mkdtemp, readFile, readdir, realpath, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { buildDir, startDesktop, waitFor } from './lib/desktop.js';

const run = promisify(execFile);
const ID = 'com.tamsel.app';

async function install(t) {
  const root = await mkdtemp(path.join(tmpdir(), 'zizo-install-'));
  t.after(() => rm(root, { recursive: true, force: true }));
  // A space in the prefix: the entry's Exec must quote it.
  const prefix = path.join(root, 'my prefix');
  await run('cmake', ['--install', buildDir, '--prefix', prefix]);
  return prefix;
}

/** Every file and link below `dir`, relative to it. */
async function filesBelow(dir) {
  const out = [];
  for (const entry of await readdir(dir, { recursive: true, withFileTypes: true }).catch(() => []))
    if (!entry.isDirectory()) out.push(path.relative(dir, path.join(entry.parentPath ?? entry.path, entry.name)));
  return out.sort();
}

/** The keys of a desktop entry's main group. */
const entryKeys = (text) =>
  Object.fromEntries(text.split('\n').filter((l) => /^[A-Za-z-]+=/.test(l)).map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));

/** The width and height in a PNG's header. */
async function pngSize(file) {
  const bytes = await readFile(file);
  assert.equal(bytes.subarray(1, 4).toString(), 'PNG', file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

test('the install gives a valid menu entry, the icons and a launcher that starts the program; uninstall removes it all', async (t) => {
  const prefix = await install(t);
  const home = path.join(prefix, 'lib', 'quelto-zizo-rerired');
  const bundle = path.join(home, 'Quelto Zizo Rerired.app');

  const entryFile = path.join(prefix, 'share', 'applications', `${ID}.desktop`);
  await run('desktop-file-validate', [entryFile]);  // fails on any error
  const entry = entryKeys(await readFile(entryFile, 'utf8'));
  assert.equal(entry.Name, 'Quelto Zizo Rerired');
  assert.equal(entry.Comment, 'Floating mechanical-keypad mood rerired');
  assert.equal(entry.Icon, ID);
  const launcher = path.join(prefix, 'bin', 'quelto-zizo-rerired');
  assert.equal(entry.Exec, `"${launcher}"`);
  // The user's copy goes without the debug information that the developer's build keeps.
  const debugSections = async (file) =>
    (await run('readelf', ['--section-headers', '--wide', file], { maxBuffer: 16 * 1024 * 1024 })).stdout
      .split('\n').map((l) => l.match(/\]\s+(\.debug\S*)/)?.[1]).filter(Boolean);
  assert.deepEqual(await debugSections(path.join(bundle, 'Contents', 'MacOS', 'quelto-zizo-rerired')), []);
  assert.ok((await debugSections(path.join(buildDir, 'Quelto Zizo Rerired.app', 'Contents', 'MacOS', 'quelto-zizo-rerired'))).length > 0);
  assert.ok((await lstat(launcher)).isSymbolicLink());
  assert.equal(await realpath(launcher), path.join(bundle, 'Contents', 'MacOS', 'quelto-zizo-rerired'));
  for (const [dir, size] of [['32x32', 32], ['128x128', 128], ['256x256', 256], ['128x128@2', 256]])
    assert.deepEqual(await pngSize(path.join(prefix, 'share', 'icons', 'hicolor', dir, 'apps', `${ID}.png`)), [size, size], dir);

  // The launcher on PATH, as a menu starts it.
  const desktop = await startDesktop({ windowManager: true });
  t.after(() => desktop.stop());
  const program = desktop.spawn('program', 'quelto-zizo-rerired', [], {
    env: { PATH: `${path.dirname(launcher)}:${process.env.PATH}` },
    loopback: true,
  });
  const windowId = await desktop.waitForWindow({ pid: program.pid, name: '^Quelto Zizo Rerired$', timeout: 60000 });
  const wmClass = await desktop.windowProperties(windowId, 'WM_CLASS');
  assert.equal(wmClass.trim(), `WM_CLASS(STRING) = "${entry.StartupWMClass}", "${entry.StartupWMClass}"`);
  // The login entry the first start writes names the installed program, its icon and what it is.
  const autostartFile = path.join(desktop.home, '.config', 'autostart', `${ID}.desktop`);
  const autostart = entryKeys(await waitFor(() => readFile(autostartFile, 'utf8').catch(() => ''), { what: 'the login entry' }));
  assert.equal(autostart.Exec, `"${path.join(bundle, 'Contents', 'MacOS', 'quelto-zizo-rerired')}"`);
  assert.equal(autostart.Icon, path.join(bundle, 'Contents', 'Resources', 'icons', '128x128@2x.png'));
  assert.equal(autostart.Comment, entry.Comment);
  await run('desktop-file-validate', [autostartFile]);
  // The click sounds are found through the link.
  assert.doesNotMatch(program.stderr, /failed to init click player/);
  await program.stop();

  const { stdout } = await run(path.join(home, 'uninstall'), [], { env: { ...desktop.env } });
  assert.deepEqual(await filesBelow(prefix), [], stdout);
  await assert.rejects(lstat(autostartFile));
  // The journal's folder stays unless asked.
  assert.ok((await lstat(path.join(desktop.home, '.config', ID))).isDirectory());
});

test('uninstall --purge also removes every folder the program writes, and leaves other programs\' alone', async (t) => {
  const prefix = await install(t);
  const user = await mkdtemp(path.join(tmpdir(), 'zizo-user-'));
  t.after(() => rm(user, { recursive: true, force: true }));
  const env = {
    ...process.env,
    HOME: user,
    XDG_CONFIG_HOME: path.join(user, 'config'),
    XDG_DATA_HOME: path.join(user, 'data'),
    XDG_CACHE_HOME: path.join(user, 'cache'),
    XDG_RUNTIME_DIR: path.join(user, 'run'),
  };
  const written = [
    path.join('config', ID, 'moods.db'),
    path.join('config', 'autostart', `${ID}.desktop`),
    path.join('data', ID, 'localstorage', 'zizo_localhost_0.localstorage'),
    path.join('cache', ID, 'WebKitCache', 'Version 16', 'salt'),
    path.join('run', 'com_tamsel_app', 'tray-main.png'),
    // The tray's icon where there is no runtime folder, and where earlier releases put it then.
    path.join('cache', ID, 'tray', 'icons', 'com_tamsel_app-tray-main-symbolic.svg'),
    path.join('cache', 'com_tamsel_app', 'icons', 'com_tamsel_app-tray-main-symbolic.svg'),
  ];
  const others = [path.join('config', 'other.app', 'keep'), path.join('config', 'autostart', 'other.desktop')];
  for (const file of [...written, ...others]) {
    await mkdir(path.dirname(path.join(user, file)), { recursive: true });
    await writeFile(path.join(user, file), 'x');
  }
  await run(path.join(prefix, 'lib', 'quelto-zizo-rerired', 'uninstall'), ['--purge'], { env });
  assert.deepEqual(await filesBelow(prefix), []);
  assert.deepEqual(await filesBelow(user), others.sort());
});

test('the uninstall script refuses a folder that holds no installed program, and unknown options', async (t) => {
  const prefix = await install(t);
  const script = path.join(prefix, 'lib', 'quelto-zizo-rerired', 'uninstall');
  await assert.rejects(run(script, ['--everything']), /usage/);
  const stray = path.join(prefix, 'stray-uninstall');
  await writeFile(stray, await readFile(script), { mode: 0o755 });
  await assert.rejects(run(stray, []), /does not hold an installed Quelto Zizo Rerired/);
  assert.ok((await filesBelow(prefix)).length > 5);
});
