// The update check and its banner in Chromium through the test host, on a clock the test sets:
// a check at start and again after four hours, and Retry after a failed update offering the same
// release again. The updater's answers are made up here, as the native updater would give them.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startHost, waitFor } from './lib/host.js';

const CHECK_INTERVAL_MS = 4 * 60 * 60 * 1000;
const FAILURE_PAUSE_MS = 2000; // "Failed" stays this long before it turns into "Retry"
const RELEASE = {
  rid: 7,
  currentVersion: '0.1.0',
  version: '9.9.9',
  date: null,
  body: null,
  rawJson: { version: '9.9.9' },
};

let host;

before(async () => {
  host = await startHost();
});

after(async () => {
  await host?.stop();
});

/**
 * Opens the main page in a context of its own whose timers run only as the test says, and
 * answers its updater calls with `answers`; resolves with the page and the updater calls seen.
 */
async function openWithClock(answers) {
  const calls = [];
  const page = await host.openPage('main', {}, {
    beforeLoad: async (page) => {
      await page.route('**/__zizo/invoke', (route) => {
        const { cmd, args } = JSON.parse(route.request().postData());
        const answer = answers[cmd];
        if (cmd.startsWith('zizo-test-marker')) calls.push({ cmd });
        if (!answer) return route.continue();
        calls.push({ cmd, args });
        return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(answer()) });
      });
      await page.clock.install();
    },
  });
  return { page, calls };
}

/** A marker call that goes out after every call made so far; resolves once the route has it. */
async function marked(page, calls, name) {
  await page.evaluate((cmd) => {
    globalThis.__ZIZO_POST__(JSON.stringify({ key: globalThis.__ZIZO_META__.key, cmd, args: {} })).catch(() => {});
  }, name);
  await waitFor(() => calls.some((c) => c.cmd === name), { message: name });
}

test('the page checks for an update at start and again after four hours, not before', async () => {
  const { page, calls } = await openWithClock({ 'plugin:updater|check': () => ({ ok: null }) });
  try {
    const checks = () => calls.filter((c) => c.cmd === 'plugin:updater|check').length;
    await waitFor(() => checks() === 1, { timeout: 20000, message: 'the check at start' });
    await page.clock.runFor(CHECK_INTERVAL_MS - 1000);
    // A check made by then went out before this marker.
    await marked(page, calls, 'zizo-test-marker-early');
    assert.equal(checks(), 1);
    await page.clock.runFor(1000);
    await waitFor(() => checks() === 2, { message: 'the check four hours on' });
    await page.clock.runFor(CHECK_INTERVAL_MS);
    await waitFor(() => checks() === 3, { message: 'the check eight hours on' });
    assert.equal(await page.locator('#update-banner').count(), 0);
  } finally {
    await page.context().close();
  }
});

test('Retry after a failed update offers the same release again, and its Update downloads it anew', async () => {
  const { page, calls } = await openWithClock({
    'plugin:updater|check': () => ({ ok: RELEASE }),
    'plugin:updater|download_and_install': () => ({ error: 'the download failed' }),
  });
  try {
    const button = page.locator('#update-banner .update-banner-btn');
    const label = () => button.textContent();
    await page.locator('#update-banner').waitFor({ timeout: 20000 });
    assert.equal(await page.locator('.update-banner-text').textContent(), 'Update v9.9.9 available');
    assert.equal(await label(), 'Update');
    await button.click();
    await waitFor(async () => (await label()) === 'Failed', { message: '"Failed"' });
    assert.equal(await button.isEnabled(), true);
    await page.clock.runFor(FAILURE_PAUSE_MS);
    await waitFor(async () => (await label()) === 'Retry', { message: '"Retry"' });

    await button.click();
    await waitFor(async () => (await label()) === 'Update', { message: 'the banner offered anew' });
    assert.equal(await page.locator('#update-banner').count(), 1);
    assert.equal(await page.locator('.update-banner-text').textContent(), 'Update v9.9.9 available');
    await button.click();
    await waitFor(async () => (await label()) === 'Failed', { message: 'the second "Failed"' });
    const downloads = calls.filter((c) => c.cmd === 'plugin:updater|download_and_install');
    assert.deepEqual(downloads.map((c) => c.args.rid), [RELEASE.rid, RELEASE.rid]);
    // One check only: the retry asks the updater for nothing but the download.
    assert.equal(calls.filter((c) => c.cmd === 'plugin:updater|check').length, 1);
  } finally {
    await page.context().close();
  }
});
