// The window moved while the disk is full: the saved place stays whole, and the next move once
// there is room again is saved. The configuration folder lies on a small ext4 image
// filled to its last block: ext4 does not hand a just-freed block back to the same write, so a
// file truncated and then written is left empty there (a tmpfs reuses the page and hides it).
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';

import { startDesktop, waitFor } from './lib/desktop.js';
import { CARD } from './lib/page.js';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Longer than the program waits for the window to be still before it saves its place.
const SAVE_WAIT_MS = 2500;

/** An ext4 image mounted at `at`; answers the reason when this machine cannot mount one. */
function mountExt4(image, at) {
  if (process.getuid?.() !== 0) return 'mounting an ext4 image needs root';
  const made = spawnSync('mkfs.ext4', ['-q', '-F', '-b', '1024', '-N', '64', image, '4096'], { encoding: 'utf8' });
  if (made.error || made.status !== 0) return `mkfs.ext4: ${made.error?.message ?? made.stderr}`;
  mkdirSync(at, { recursive: true });
  const mounted = spawnSync('mount', ['-o', 'loop', image, at], { encoding: 'utf8' });
  if (mounted.status !== 0) return `mount -o loop: ${mounted.stderr.trim()}`;
  return null;
}

/** Fills the file system of `folder` to its last block. */
function fill(folder) {
  spawnSync('dd', ['if=/dev/zero', `of=${path.join(folder, 'filler')}`, 'bs=1k'], { stdio: 'ignore' });
  // What dd left: a block or two in small files, till not one byte more goes in.
  for (let i = 0; ; i += 1) {
    try {
      writeFileSync(path.join(folder, `filler-${i}`), 'x'.repeat(512));
    } catch {
      break;
    }
  }
  execFileSync('sync');
}

test('a window moved on a full ext4 disk keeps its saved place, and saves the next once there is room', async (t) => {
  const desktop = await startDesktop();
  const config = path.join(desktop.home, '.config', 'com.tamsel.app');
  const why = mountExt4(path.join(desktop.root, 'config.ext4'), config);
  if (why) {
    await desktop.stop();
    return t.skip(why);
  }
  // Off the desktop's folder before the desktop removes that.
  t.after(async () => {
    spawnSync('umount', ['-l', config]);
    await desktop.stop();
  });
  const stateFile = path.join(config, 'window-state.json');
  writeFileSync(stateFile, '{"x":300,"y":200}');
  let last = '';
  const saved = async () => (last = await readFile(stateFile, 'utf8').catch((error) => error.code));

  const program = desktop.launch();
  const windowId = await desktop.waitForWindow({ pid: program.pid });
  await desktop.waitForPixel(300 + 60, 200 + 20, CARD, { timeout: 90000 });
  fill(config);
  await desktop.exec('xdotool', ['windowmove', '--sync', windowId, '500', '300']);
  await sleep(SAVE_WAIT_MS);
  // Whole: the old place, or the new one where the disk still found the room.
  assert.ok(['{"x":300,"y":200}', '{"x":500,"y":300}'].includes(await saved()), `the file after a move on the full disk holds ${last}`);
  assert.ok(program.alive(), program.stderr);

  for (const name of readdirSync(config)) if (name.startsWith('filler')) execFileSync('rm', [path.join(config, name)]);
  await desktop.exec('xdotool', ['windowmove', '--sync', windowId, '520', '320']);
  await waitFor(async () => (await saved()) === '{"x":520,"y":320}', {
    timeout: 10000,
    interval: 50,
    what: () => `the place moved to with room again (file holds ${last})`,
  });
  // The write that failed left nothing beside the file.
  assert.deepEqual(readdirSync(config).filter((name) => name.includes('window-state')), ['window-state.json']);
  await program.stop();
});
