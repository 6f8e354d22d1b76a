import { currentWindow, invoke } from '../host.js';
import { closeNoteEditor } from './note-editor.js';
import { hideButtonTitle } from './shortcut-text.js';

export function setupHideButton() {
  const button = document.getElementById('minimize-btn');
  if (!button) return;
  // Names only keys that really bring the window back: another program may hold alt+space, or
  // the desktop's settings give the shortcut the user's own.
  button.title = hideButtonTitle(null);
  invoke('get_toggle_shortcut').then(
    (key) => {
      button.title = hideButtonTitle(key);
    },
    (error) => console.error('failed to get the shortcut', error),
  );
  button.addEventListener('click', () => {
    currentWindow.hide().catch(() => {});
  });
}

export function setupSettingsButton() {
  const button = document.getElementById('settings-btn');
  if (!button) return;
  button.addEventListener('click', () => {
    invoke('open_settings_window').catch(() => {});
  });
}

/** Escape closes the note editor (saving a pending note first); the page's only shortcut. */
export function installEscapeHandler() {
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    const overlay = document.getElementById('note-modal-overlay');
    if (overlay) closeNoteEditor(overlay, { keysIn: true });
  });
}
