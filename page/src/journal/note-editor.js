// The note editor: a modal over the main window for one day's mood and note. The mood is stored
// at once, the note 400 ms after the last keystroke and at the latest when the editor closes.
import { element } from '../element.js';
import { moodRow } from './mood-row.js';
import { noteField } from './note-field.js';
import { flushPendingNoteSave } from './note-save.js';
import { typingSettled } from './note-typing.js';
import { closeOnClickBeside } from './pointer-close.js';
import { typedKeysIn } from './typed-keys.js';

export const SAVED_SHOWN_MS = 1500;
const OVERLAY_ID = 'note-modal-overlay';

// Each overlay's closing action, given by its opener (the history's redraw).
const closeActions = new WeakMap();

// The "Auto-saved" notice, shown a moment after each save.
function savedNotice() {
  const indicator = element('div', 'note-modal-saved', 'Auto-saved');
  const show = () => {
    indicator.textContent = 'Auto-saved';
    indicator.classList.add('visible');
    setTimeout(() => indicator.classList.remove('visible'), SAVED_SHOWN_MS);
  };
  return { element: indicator, show, hide: () => indicator.classList.remove('visible') };
}

/** The day's date as "Saturday, March 7, 2026" in the default locale's own words. */
export function editorTitle(date) {
  const weekday = date.toLocaleDateString(undefined, { weekday: 'long' });
  const rest = date.toLocaleDateString(undefined, { month: 'long', day: 'numeric', year: 'numeric' });
  return `${weekday}, ${rest}`;
}

// The title and the close button.
function editorHeader(date, close) {
  const header = element('div', 'note-modal-header');
  const button = element('button', 'note-modal-close', '\u00d7');
  button.type = 'button';
  button.setAttribute('aria-label', 'Close');
  button.addEventListener('click', close);
  header.append(element('div', 'note-modal-title', editorTitle(date)), button);
  return header;
}

/**
 * Opens the editor on a day entry; `date` is the local midnight of the entry's day. `onClose`
 * runs once the editor has closed through its closing steps.
 */
export function openNoteEditor(entry, date, onClose = () => {}) {
  // Replaced without its closing steps; a pending note save stays pending.
  document.getElementById(OVERLAY_ID)?.remove();

  const overlay = element('div', 'note-overlay');
  overlay.id = OVERLAY_ID;
  closeActions.set(overlay, onClose);
  const close = () => closeNoteEditor(overlay);
  const saved = savedNotice();
  const { textarea, count } = noteField(entry, saved);
  closeOnClickBeside(overlay, textarea, close);

  const box = element('div', 'note-modal');
  box.append(editorHeader(date, close), moodRow(entry, saved), textarea, count, saved.element);
  overlay.append(box);
  document.body.append(overlay);
  textarea.focus();
}

// A close by pointer overtakes the keys typed just before it (see typed-keys.js): the editor stays
// in view, taking in the rest of the text, until the window's marker behind them has come. Where
// the marker cannot be had, it waits for a quiet of the keys instead: on a busy machine a key can
// come 300 ms after the one before it.
const CLOSE_MARKER_WAIT_MOST_MS = 5000;
const CLOSE_TYPING_QUIET_MS = 750;
const CLOSE_TYPING_WAIT_MOST_MS = 5000;

/**
 * Lets in the keys still on their way, saves what is pending, then removes the editor and redraws;
 * stays open when the save fails. `keysIn`: what closes it came as a key (Escape), after every key
 * typed before it, so there is nothing to wait for.
 */
export async function closeNoteEditor(overlay, { keysIn = false } = {}) {
  try {
    if (!keysIn && !(await typedKeysIn(CLOSE_MARKER_WAIT_MOST_MS)))
      await typingSettled(CLOSE_TYPING_QUIET_MS, CLOSE_TYPING_WAIT_MOST_MS);
    await flushPendingNoteSave();
  } catch {
    return;
  }
  overlay?.remove();
  (closeActions.get(overlay) ?? (() => {}))();
}
