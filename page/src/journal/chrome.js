import { currentWindow, invoke } from '../host.js';
import { closeNoteEditor } from './note-editor.js';
import { hideShortcutText } from './shortcut-text.js';

const NO_DRAG = 'button, input, textarea, select, a, [data-no-drag]';

/** Whether a press lands on a scroll bar of its target element, which scrolls and drags nothing. */
function onOwnScrollBar(event) {
  const el = event.target;
  const style = getComputedStyle(el);
  const box = el.getBoundingClientRect();
  const x = event.clientX - box.left - el.clientLeft;
  const y = event.clientY - box.top - el.clientTop;
  const barWidth = el.offsetWidth - el.clientLeft - el.clientWidth - parseFloat(style.borderRightWidth);
  const barHeight = el.offsetHeight - el.clientTop - el.clientHeight - parseFloat(style.borderBottomWidth);
  return (barWidth > 0 && (x < 0 || x >= el.clientWidth)) || (barHeight > 0 && y >= el.clientHeight);
}

/**
 * Presses inside a drag region move the frameless window. The shell already drags for presses
 * whose target itself carries data-drag-region and never passes those on, so this extends
 * dragging to the inside of marked elements; controls and no-drag elements stay clickable.
 */
export function installDragRule() {
  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    const target = event.target;
    if (!(target instanceof Element)) return;
    if (target.hasAttribute('data-drag-region')) return; // the shell's own case
    if (target.closest(NO_DRAG)) return;
    if (!target.closest('[data-drag-region]')) return;
    if (onOwnScrollBar(event)) return;
    event.preventDefault();
    currentWindow.startDragging().catch(() => {});
  });
}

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
    if (overlay) closeNoteEditor(overlay);
  });
}
