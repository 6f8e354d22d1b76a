import { currentWindow, invoke } from '../host.js';
import { closeNoteEditor } from './note-editor.js';
import { hideShortcutText } from './shortcut-text.js';

export function setupHideButton() {
  const button = document.getElementById('minimize-btn');
  if (!button) return;
  button.title = `Hide to tray (${hideShortcutText()})`;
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
