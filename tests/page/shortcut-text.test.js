import { test } from 'node:test';
import assert from 'node:assert/strict';
import { hideButtonTitle } from '../../page/src/journal/shortcut-text.js';

test('hide tooltip names the keys that bring the window back, as the platform writes them', () => {
  for (const [key, platform, title] of [
    ['alt+space', 'MacIntel', 'Hide to tray (⌥ Space)'],
    ['alt+space', 'macOS', 'Hide to tray (⌥ Space)'],
    ['alt+space', 'Linux x86_64', 'Hide to tray (Alt+Space)'],
    ['alt+space', '', 'Hide to tray (Alt+Space)'],
    ['ctrl+alt+j', 'Linux x86_64', 'Hide to tray (Ctrl+Alt+J)'],
    ['ctrl+alt+j', 'MacIntel', 'Hide to tray (⌃⌥ J)'],
    ['super+f12', 'Win32', 'Hide to tray (Super+F12)'],
    [null, 'Linux x86_64', 'Hide to tray'],
    ['', 'MacIntel', 'Hide to tray'],
  ]) {
    assert.equal(hideButtonTitle(key, platform), title, `${key} on ${platform}`);
  }
});
