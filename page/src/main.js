import { beforeExit, currentWindow, invoke, listen } from './host.js';
import { startUpdateCheck } from './update.js';
import { startSettingsPage } from './settings.js';
import { buildKeypad } from './journal/keypad.js';
import { installEscapeHandler, setupHideButton, setupSettingsButton } from './journal/chrome.js';
import { setupPanel, setupViewMode } from './journal/panel.js';
import { setupExportButton } from './journal/csv-export.js';
import { repairDates, setDateRepair, userWritesSettled } from './journal/store.js';
import { loadJournal } from './journal/journal-load.js';
import { redrawHistory, refreshHistory } from './journal/history.js';
import { watchDayChange } from './journal/day-change.js';
import { setSoundFlag } from './journal/state.js';
import { flushPendingNoteSave } from './journal/note-save.js';
import { typingSettled } from './journal/note-typing.js';

async function startMainPage() {
  // Everything up to the journal's continuation runs in one go, so the keys and the journal
  // wait are in place before the first press can arrive.
  buildKeypad();
  setupPanel();
  setupHideButton();
  setupSettingsButton();
  setupExportButton();
  setupViewMode(redrawHistory);
  const journal = loadJournal();
  installEscapeHandler();
  watchDayChange(() => refreshHistory());
  // The user's writes wait for the repair as they wait for the load.
  setDateRepair(journal.then(() => repairDates())).then(
    () => refreshHistory(),
    () => {}, // a failed repair leaves the history empty until a later refresh
  );
  // The end of the program first stores the note still being typed, with the keys still on their
  // way, and the presses in flight.
  beforeExit(async () => {
    await typingSettled();
    await flushPendingNoteSave().catch(() => {});
    await userWritesSettled();
  }).catch((error) => console.error('failed to subscribe to the end of the program', error));

  try {
    await listen('sound-toggled', (event) => setSoundFlag(event.payload));
  } catch (error) {
    console.error('failed to subscribe to sound-toggled', error);
  }
  try {
    setSoundFlag(await invoke('get_sound_enabled'));
  } catch (error) {
    console.error('failed to get sound preference', error);
  }
  startUpdateCheck();
}

if (currentWindow.label === 'settings') startSettingsPage();
else startMainPage();
