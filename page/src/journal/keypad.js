import { MOOD_SCALE, logToday } from './store.js';
import { refreshHistory } from './history.js';
import { playClickSound } from './click-sound.js';

const PRESSED_MS = 120;

/** Builds the five keys, "Terrible" on the left to "Excellent" on the right. */
export function buildKeypad() {
  const keypad = document.getElementById('keypad');
  if (!keypad) return;
  MOOD_SCALE.forEach((mood, index) => {
    const key = document.createElement('button');
    key.className = 'key';
    key.style.setProperty('--accent', mood.color);
    key.setAttribute('aria-label', `Log mood: ${mood.label}`);
    const keycap = document.createElement('span');
    keycap.className = 'keycap';
    const emoji = document.createElement('span');
    emoji.className = 'emoji';
    emoji.textContent = mood.emoji;
    keycap.append(emoji);
    key.append(keycap);
    keypad.append(key);
    // Only a pointer going down records: no click, no keyboard, any button.
    key.addEventListener('pointerdown', () => pressKey(key, mood, index));
  });
}

async function pressKey(key, mood, index) {
  playClickSound(index);
  key.classList.add('pressed');
  setTimeout(() => key.classList.remove('pressed'), PRESSED_MS);
  try {
    // A newer press of the day stood for this one: that press flashes and redraws.
    if ((await logToday(mood)) === false) return;
  } catch (error) {
    console.error('failed to log mood', error);
    return;
  }
  // Re-adding the class after a forced layout restarts the flash on a key flashed before.
  key.classList.remove('logged');
  void key.offsetWidth;
  key.classList.add('logged');
  refreshHistory(mood);
}
