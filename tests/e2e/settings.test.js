// The settings window through the test host: the main page's settings button opens it beside
// the main window, and its page in Chromium changes each preference, which the files on disk and
// the login entry follow.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { bridgeMarker, startHost, waitFor } from './lib/host.js';

const VERSION = JSON.parse(fs.readFileSync(new URL('../../package.json', import.meta.url))).version;
const MAC_AGENT =
  'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15';

let host;
let main;

const prefFile = (name) => path.join(host.configDir, name);
const readPref = (name) => {
  try {
    return fs.readFileSync(prefFile(name), 'utf8');
  } catch {
    return null;
  }
};
const autostartEntry = () => path.join(host.configHome, 'autostart', 'com.tamsel.app.desktop');
const fileBecomes = (name, text) =>
  waitFor(() => readPref(name) === text, { message: `${name} to hold ${text} (has ${readPref(name)})` });

/** Clicks the main page's settings button and waits for the window "settings". */
async function clickSettingsButton() {
  await main.click('#settings-btn');
  return waitFor(() => host.window('settings'), { message: 'the settings window' });
}

async function closeSettings() {
  if (!(await host.window('settings'))) return;
  await host.control('close-window', { label: 'settings' });
  await waitFor(async () => !(await host.window('settings')), { message: 'settings closed' });
}

/** Opens the settings window's page and waits until every preference has been read. */
async function openSettingsPage(options) {
  const page = await host.openPage('settings', options);
  await page.waitForSelector('.settings-version:not(:empty)');
  await page.waitForFunction(() => document.querySelector('.settings-time-input').value !== '');
  return page;
}

const rows = (page) =>
  page.$$eval('.settings-body > *', (els) =>
    els.map((el) => el.querySelector('.settings-label')?.textContent ?? el.className),
  );
const switchOf = (page, label) =>
  page.locator('.settings-row', { hasText: label }).locator('.settings-toggle');
const isChecked = (page, label) => switchOf(page, label).locator('input').isChecked();

before(async () => {
  host = await startHost({ env: { QUELTO_DB_URL: 'sqlite:e2e-settings.db' } });
  main = await host.openPage('main');
});

after(async () => {
  await host?.stop();
});

test('a first run stores the login choice and adds the login entry, and nothing else', async () => {
  assert.equal(readPref('autostart-settings.json'), '{"enabled":true}');
  assert.equal(readPref('reminder-settings.json'), null);
  assert.equal(readPref('dock-settings.json'), null);
  const entry = fs.readFileSync(autostartEntry(), 'utf8');
  assert.match(entry, /^\[Desktop Entry\]\n/);
  assert.match(entry, /\nExec=\S+\n/);
});

test('the settings window opens beside the main window by the placement rule', async () => {
  // [name, monitors, main window's physical position, hide main first, settings' logical position]
  const hd = [{ x: 0, y: 0, width: 1920, height: 1080, scale: 1 }];
  const retina = [{ x: 0, y: 0, width: 4000, height: 2400, scale: 2 }];
  const cases = [
    ['room on the left', hd, [800, 200], false, [440, 200]],
    ['no room on the left: 10 beyond the right edge', hd, [100, 200], false, [460, 200]],
    ['exactly room on the left', hd, [360, 50], false, [0, 50]],
    ['main window hidden', hd, [800, 200], true, [440, 200]],
    ['scale 2', retina, [2000, 900], false, [640, 450]],
    ['scale 2, main above the top, right side', retina, [400, -20], false, [560, 0]],
  ];
  for (const [name, monitors, [mx, my], hidden, [wantX, wantY]] of cases) {
    await host.control('set-monitors', { monitors });
    await host.control('move-window', { label: 'main', x: mx, y: my });
    if (hidden) {
      await host.control('tray-click', { button: 1 });
      assert.equal((await host.window('main')).visible, false, name);
    }
    const w = await clickSettingsButton();
    assert.deepEqual(
      { x: w.position.x / w.scale, y: w.position.y / w.scale },
      { x: wantX, y: wantY },
      name,
    );
    assert.deepEqual(
      { width: w.inner_size.width / w.scale, height: w.inner_size.height / w.scale },
      { width: 340, height: 300 },
      name,
    );
    assert.equal(w.title, 'Quelto Zizo Rerired Settings', name);
    assert.equal(w.visible && w.focused, true, name);
    await closeSettings();
    if (hidden) await host.control('tray-click', { button: 1 });
  }
  await host.control('set-monitors', { monitors: hd });
});

test('a second press brings the same settings window forward where it is', async () => {
  await host.control('move-window', { label: 'main', x: 800, y: 200 });
  await clickSettingsButton();
  const page = await host.openPage('settings');
  await host.control('move-window', { label: 'settings', x: 50, y: 60 });
  // The window hides itself through its own bridge, so the press has something to show.
  await page.evaluate(async () => {
    const { key } = await (await fetch('/__zizo/meta')).json();
    await fetch('/__zizo/invoke', {
      method: 'POST',
      body: JSON.stringify({ key, cmd: 'plugin:window|hide', args: { label: 'settings' } }),
    });
  });
  assert.equal((await host.window('settings')).visible, false);
  const origin = (await host.window('settings')).origin;

  await main.click('#settings-btn');
  const w = await waitFor(async () => {
    const s = await host.window('settings');
    return s?.visible && s;
  }, { message: 'settings shown again' });
  assert.equal(w.focused, true);
  assert.deepEqual(w.position, { x: 50, y: 60 });
  assert.equal(w.origin, origin);
  assert.equal((await host.windows()).filter((x) => x.label === 'settings').length, 1);
  await page.close();
  await closeSettings();
});

test('each control stores its preference; Escape closes; a reopened window shows what was stored', async () => {
  await clickSettingsButton();
  const page = await openSettingsPage();
  // Read again with the requests watched: the order they go out in, and no Dock request.
  const calls = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/__zizo/invoke')) calls.push({ at: Date.now(), ...JSON.parse(r.postData()) });
  });
  await page.reload();
  await page.waitForSelector('.settings-version:not(:empty)');
  await page.waitForFunction(() => document.querySelector('.settings-time-input').value !== '');
  assert.deepEqual(calls.map((c) => c.cmd), [
    'plugin:app|version',
    'get_reminder_settings',
    'get_autostart_enabled',
  ]);
  assert.deepEqual(await rows(page), [
    'Daily reminder',
    'Reminder time',
    'settings-separator',
    'Start at Login',
    'settings-version',
  ]);
  assert.equal(await page.textContent('.settings-version'), `v${VERSION}`);
  assert.equal(await isChecked(page, 'Daily reminder'), true);
  assert.equal(await page.inputValue('.settings-time-input'), '21:00');
  assert.equal(await isChecked(page, 'Start at Login'), true);

  // The reminder switch dims the time row and stores the whole record.
  const timeRow = page.locator('.settings-row', { hasText: 'Reminder time' });
  await switchOf(page, 'Daily reminder').click();
  await fileBecomes('reminder-settings.json', '{"enabled":false,"time":"21:00"}');
  assert.deepEqual(
    await timeRow.evaluate((el) => [el.classList.contains('disabled'), getComputedStyle(el).opacity, getComputedStyle(el).pointerEvents]),
    [true, '0.4', 'none'],
  );
  await switchOf(page, 'Daily reminder').click();
  await fileBecomes('reminder-settings.json', '{"enabled":true,"time":"21:00"}');
  assert.equal(await timeRow.evaluate((el) => el.classList.contains('disabled')), false);

  // Typing a time sends it once, 400 ms after the last keystroke, with the final value.
  const timeCalls = () => calls.filter((c) => c.cmd === 'set_reminder_time');
  await page.focus('.settings-time-input'); // the hour field
  let lastKey = 0;
  for (const k of ['0', '7', '3', '0', 'A']) {
    lastKey = Date.now();
    await page.keyboard.press(k);
  }
  assert.equal(await page.inputValue('.settings-time-input'), '07:30');
  await fileBecomes('reminder-settings.json', '{"enabled":true,"time":"07:30"}');
  // A later key's save would be timed no later than a marker sent 400 ms from now.
  await bridgeMarker(page, { after: 400 });
  assert.deepEqual(timeCalls().map((c) => c.args), [{ time: '07:30' }]);
  assert.ok(timeCalls()[0].at - lastKey >= 400, `sent ${timeCalls()[0].at - lastKey} ms after the last key`);

  // A cleared field sends the empty time, which changes nothing stored.
  await page.keyboard.press('Backspace');
  await waitFor(() => timeCalls().length === 2, { message: 'the cleared time sent' });
  assert.deepEqual(timeCalls()[1].args, { time: '' });
  assert.equal(readPref('reminder-settings.json'), '{"enabled":true,"time":"07:30"}');

  // The login switch stores the choice and takes the login entry away and back.
  await switchOf(page, 'Start at Login').click();
  await fileBecomes('autostart-settings.json', '{"enabled":false}');
  await waitFor(() => !fs.existsSync(autostartEntry()), { message: 'the login entry removed' });
  await switchOf(page, 'Start at Login').click();
  await fileBecomes('autostart-settings.json', '{"enabled":true}');
  await waitFor(() => fs.existsSync(autostartEntry()), { message: 'the login entry back' });
  await switchOf(page, 'Start at Login').click();
  await fileBecomes('autostart-settings.json', '{"enabled":false}');
  await switchOf(page, 'Daily reminder').click();
  await fileBecomes('reminder-settings.json', '{"enabled":false,"time":"07:30"}');

  assert.deepEqual(calls.filter((c) => c.cmd === 'get_dock_enabled'), []);
  assert.deepEqual(host.consoleMessages(page).filter((m) => m.type === 'pageerror'), []);

  await page.keyboard.press('Escape');
  await waitFor(async () => !(await host.window('settings')), { message: 'Escape closes the window' });
  await page.close();

  await clickSettingsButton();
  const again = await openSettingsPage();
  assert.equal(await isChecked(again, 'Daily reminder'), false);
  assert.equal(await again.inputValue('.settings-time-input'), '07:30');
  assert.deepEqual(await again.$$eval('.settings-row.disabled .settings-label', (els) => els.map((e) => e.textContent)), [
    'Reminder time',
  ]);
  assert.equal(await isChecked(again, 'Start at Login'), false);
  await again.close();
  await closeSettings();
});

test('on a Mac the Dock row shows, and its switch stores the choice and applies it', async () => {
  await clickSettingsButton();
  const page = await openSettingsPage({ userAgent: MAC_AGENT });
  assert.deepEqual(await rows(page), [
    'Daily reminder',
    'Reminder time',
    'settings-separator',
    'Start at Login',
    'settings-separator',
    'Show in Dock',
    'settings-version',
  ]);
  await page.waitForFunction(() => document.querySelectorAll('.settings-toggle-input:checked').length > 0);
  assert.equal(await isChecked(page, 'Show in Dock'), true);
  await switchOf(page, 'Show in Dock').click();
  await fileBecomes('dock-settings.json', '{"enabled":false}');
  assert.equal((await host.control('activation')).regular, false);
  await switchOf(page, 'Show in Dock').click();
  await fileBecomes('dock-settings.json', '{"enabled":true}');
  assert.equal((await host.control('activation')).regular, true);
  await page.close();
  await closeSettings();
});

test('content taller than the window grows it once to fit', async () => {
  await clickSettingsButton();
  const page = await openSettingsPage({ viewport: { width: 340, height: 120 } });
  // The fit runs once, on the first frame, which may come before or after the version line
  // was filled; either way the content area ends up the frame's height taller than the content.
  const heights = await page.evaluate(() => {
    const frame = Math.max(0, outerHeight - innerHeight);
    const version = document.querySelector('.settings-version');
    const full = document.documentElement.scrollHeight;
    const text = version.textContent;
    version.textContent = '';
    const empty = document.documentElement.scrollHeight;
    version.textContent = text;
    return [empty + frame, full + frame];
  });
  assert.ok(heights[0] > 120);
  const w = await waitFor(async () => {
    const s = await host.window('settings');
    return s.inner_size.height !== 300 && s;
  }, { message: 'the window grown' });
  assert.equal(w.inner_size.width, 340);
  assert.ok(heights.includes(w.inner_size.height), `${w.inner_size.height} not in ${heights}`);
  await page.close();
  await closeSettings();
});
