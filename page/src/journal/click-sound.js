import { invoke } from '../host.js';
import { soundFlag } from './state.js';

/** Plays the click sound of a key (0-4) while sound is on; never waited for by a press. */
export async function playClickSound(index) {
  if (!soundFlag()) return;
  try {
    await invoke('play_click_sound', { index });
  } catch (error) {
    console.error('failed to play click sound', error);
  }
}
