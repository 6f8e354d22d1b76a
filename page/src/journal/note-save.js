// The note's save: 400 ms after the last keystroke, and at the latest when the editor closes or
// the program ends.
import { updateNote } from './store.js';
import { clearPendingNoteSave, pendingNoteSave, setPendingNoteSave } from './state.js';

export const NOTE_SAVE_DELAY_MS = 400;

let saveTimer = null;

function cancelSaveTimer() {
  if (saveTimer !== null) clearTimeout(saveTimer);
  saveTimer = null;
}

/**
 * Marks `text` as the note of entry `id` waiting to be saved, and saves `currentText()` once the
 * delay has passed without another call; `onSaved` runs when that save has been stored.
 */
export function saveNoteSoon(id, text, currentText, onSaved) {
  setPendingNoteSave({ id, text });
  cancelSaveTimer();
  saveTimer = setTimeout(() => {
    saveTimer = null;
    // The text at this moment; the note update clears the pending save.
    updateNote(id, currentText()).then(onSaved, () => {});
  }, NOTE_SAVE_DELAY_MS);
}

/** Saves the note still waiting for its timer, if any; rejects when that save fails. */
export async function flushPendingNoteSave() {
  cancelSaveTimer();
  const pending = pendingNoteSave();
  if (!pending) return;
  clearPendingNoteSave();
  await updateNote(pending.id, pending.text);
}
