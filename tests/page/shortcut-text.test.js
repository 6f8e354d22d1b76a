import { test } from 'node:test';
import assert from 'node:assert/strict';
import { hideShortcutText } from '../../page/src/journal/shortcut-text.js';

test('hide tooltip names the shortcut as the platform writes it', () => {
  for (const [platform, text] of [
    ['MacIntel', '⌥ Space'],
    ['macOS', '⌥ Space'],
    ['Linux x86_64', 'Alt+Space'],
    ['Win32', 'Alt+Space'],
    ['', 'Alt+Space'],
  ]) {
    assert.equal(hideShortcutText(platform), text, platform);
  }
});
