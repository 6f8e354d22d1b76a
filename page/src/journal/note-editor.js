// The note editor: a modal over the main window for one day's mood and note. The mood is stored
// at once, the note 400 ms after the last keystroke and at the latest when the editor closes.
import { MOOD_SCALE, updateMood, updateNote } from './store.js';
import { clearPendingNoteSave, pendingNoteSave, setPendingNoteSave } from './state.js';
import { playClickSound } from './click-sound.js';
import { typedKeysIn } from './typed-keys.js';

export const NOTE_MAX_LENGTH = 1200;
export const NOTE_SAVE_DELAY_MS = 400;
export const SAVED_SHOWN_MS = 1500;
const OVERLAY_ID = 'note-modal-overlay';

let saveTimer = null;
// Each overlay's closing action, given by its opener (the history's redraw).
const closeActions = new WeakMap();

function cancelSaveTimer() {
  if (saveTimer !== null) clearTimeout(saveTimer);
  saveTimer = null;
}

function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

function showSaved(indicator) {
  indicator.textContent = 'Auto-saved';
  indicator.classList.add('visible');
  setTimeout(() => indicator.classList.remove('visible'), SAVED_SHOWN_MS);
}

/** The day's date as "Saturday, March 7, 2026" in the default locale's own words. */
export function editorTitle(date) {
  const weekday = date.toLocaleDateString(undefined, { weekday: 'long' });
  const rest = date.toLocaleDateString(undefined, { month: 'long', day: 'numeric', year: 'numeric' });
  return `${weekday}, ${rest}`;
}

/**
 * Opens the editor on a day entry; `date` is the local midnight of the entry's day. `onClose`
 * runs once the editor has closed through its closing steps.
 */
export function openNoteEditor(entry, date, onClose = () => {}) {
  // Replaced without its closing steps; a pending note save stays pending.
  document.getElementById(OVERLAY_ID)?.remove();

  let currentMood = entry.mood;
  const overlay = element('div', 'note-overlay');
  overlay.id = OVERLAY_ID;
  closeActions.set(overlay, onClose);
  const box = element('div', 'note-modal');

  const header = element('div', 'note-modal-header');
  const close = element('button', 'note-modal-close', '\u00d7');
  close.type = 'button';
  close.setAttribute('aria-label', 'Close');
  header.append(element('div', 'note-modal-title', editorTitle(date)), close);

  const moodRow = element('div', 'note-modal-mood');
  const textarea = element('textarea', 'note-modal-textarea');
  textarea.maxLength = NOTE_MAX_LENGTH;
  textarea.placeholder = 'Write your note...';
  textarea.value = entry.note ?? '';
  const count = element('div', 'note-modal-count');
  const saved = element('div', 'note-modal-saved', 'Auto-saved');
  const showCount = () => {
    count.textContent = `${textarea.value.length}/${NOTE_MAX_LENGTH}`;
  };
  showCount();

  const drawMoods = () => {
    moodRow.replaceChildren(
      ...MOOD_SCALE.map((mood) => {
        const button = element('button', 'note-modal-mood-btn');
        button.type = 'button';
        if (mood.value === currentMood) button.classList.add('selected');
        button.style.setProperty('--accent', mood.color);
        button.setAttribute('aria-label', `Set mood: ${mood.label}`);
        button.append(
          element('span', 'note-modal-mood-btn-emoji', mood.emoji),
          element('span', 'note-modal-mood-btn-label', mood.label),
        );
        button.addEventListener('click', () => pickMood(mood));
        return button;
      }),
    );
  };
  const pickMood = (mood) => {
    if (mood.value === currentMood) return;
    playClickSound(mood.value - 1);
    currentMood = mood.value;
    drawMoods();
    updateMood(entry.id, mood.value).then(
      () => showSaved(saved),
      () => {},
    );
  };
  drawMoods();

  textarea.addEventListener('input', () => {
    lastInputAt = performance.now();
    showCount();
    saved.classList.remove('visible');
    setPendingNoteSave({ id: entry.id, text: textarea.value });
    cancelSaveTimer();
    saveTimer = setTimeout(() => {
      saveTimer = null;
      // The text at this moment; the note update clears the pending save.
      updateNote(entry.id, textarea.value).then(
        () => showSaved(saved),
        () => {},
      );
    }, NOTE_SAVE_DELAY_MS);
  });

  close.addEventListener('click', () => closeNoteEditor(overlay));
  // A click on the dimmed area closes; a selection dragged out of the text, or a press beside the
  // box released inside it, is no such click, although its click lands on the overlay.
  let pressedBeside = false;
  let releasedBeside = false;
  overlay.addEventListener('mousedown', (event) => {
    pressedBeside = event.target === overlay;
    // A press anywhere but in the text leaves the keyboard focus there: keys typed just before it
    // may reach the page after it (the web view sends pointer and keys on separate ways), and they
    // belong to the note, not to the button pressed.
    if (event.target !== textarea) event.preventDefault();
  });
  overlay.addEventListener('mouseup', (event) => {
    releasedBeside = event.target === overlay;
  });
  overlay.addEventListener('click', (event) => {
    const beside = event.target === overlay && pressedBeside && releasedBeside;
    pressedBeside = releasedBeside = false;
    if (beside) closeNoteEditor(overlay);
  });

  box.append(header, moodRow, textarea, count, saved);
  overlay.append(box);
  document.body.append(overlay);
  textarea.focus();
}

// When the note's text last changed, for a close by pointer and the end of the program to let the
// typing settle.
let lastInputAt = -Infinity;
const TYPING_QUIET_MS = 250;
const TYPING_WAIT_MOST_MS = 500;
// A close by pointer overtakes the keys typed just before it (see typed-keys.js): the editor stays
// in view, taking in the rest of the text, until the window's marker behind them has come. Where
// the marker cannot be had, it waits for a quiet of the keys instead: on a busy machine a key can
// come 300 ms after the one before it.
const CLOSE_MARKER_WAIT_MOST_MS = 5000;
const CLOSE_TYPING_QUIET_MS = 750;
const CLOSE_TYPING_WAIT_MOST_MS = 5000;

/**
 * Resolves once the note has gone `quiet` ms without a keystroke, or after `most` ms at most; at
 * once when nobody is typing. Keys the user typed a moment ago may still be on their way to the
 * page, on a loaded machine or behind a quick click.
 */
export async function typingSettled(quiet = TYPING_QUIET_MS, most = TYPING_WAIT_MOST_MS) {
  const until = performance.now() + most;
  for (;;) {
    const wait = Math.min(lastInputAt + quiet, until) - performance.now();
    if (wait <= 0) return;
    await new Promise((resolve) => setTimeout(resolve, wait));
  }
}

/** Saves the note still waiting for its timer, if any; rejects when that save fails. */
export async function flushPendingNoteSave() {
  cancelSaveTimer();
  const pending = pendingNoteSave();
  if (!pending) return;
  clearPendingNoteSave();
  await updateNote(pending.id, pending.text);
}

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
