// The main page's few shared values, each set in one place and read in others.

// The click-sound preference: off until the native side says otherwise.
let soundOn = false;

export function soundFlag() {
  return soundOn;
}

export function setSoundFlag(on) {
  soundOn = on === true;
}

// The note text typed in the editor and not yet handed to the journal: (entry id, text) or null.
// The editor sets it; the store's note update clears it.
let pendingNote = null;

export function pendingNoteSave() {
  return pendingNote;
}

export function setPendingNoteSave(value) {
  pendingNote = value;
}

export function clearPendingNoteSave() {
  pendingNote = null;
}

// How the history draws: "list" or "grid".
let viewMode = 'list';

export function currentViewMode() {
  return viewMode;
}

export function setViewMode(mode) {
  viewMode = mode;
}

// True exactly while the update banner is in the card.
let bannerShown = false;

export function bannerFlag() {
  return bannerShown;
}

export function setBannerFlag(shown) {
  bannerShown = Boolean(shown);
}
