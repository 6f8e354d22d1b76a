// The note text typed in the editor and not yet handed to the journal: (entry id, text) or null.
// Shared by the editor, which sets it, and the store's note update, which clears it.
let pending = null;

export function pendingNoteSave() {
  return pending;
}

export function setPendingNoteSave(value) {
  pending = value;
}

export function clearPendingNoteSave() {
  pending = null;
}
