// The editor's note: its text box and the count under it; each change is saved after a pause.
import { element } from '../element.js';
import { noteTyped } from './note-typing.js';
import { saveNoteSoon } from './note-save.js';

export const NOTE_MAX_LENGTH = 1200;

/** The text box holding `entry`'s note and its count; `saved` is the editor's saved notice. */
export function noteField(entry, saved) {
  const textarea = element('textarea', 'note-modal-textarea');
  textarea.maxLength = NOTE_MAX_LENGTH;
  textarea.placeholder = 'Write your note...';
  textarea.value = entry.note ?? '';
  const count = element('div', 'note-modal-count');
  const showCount = () => {
    count.textContent = `${textarea.value.length}/${NOTE_MAX_LENGTH}`;
  };
  showCount();
  textarea.addEventListener('input', () => {
    noteTyped();
    showCount();
    saved.hide();
    saveNoteSoon(entry.id, textarea.value, () => textarea.value, saved.show);
  });
  return { textarea, count };
}
