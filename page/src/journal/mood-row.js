// The editor's row of moods: the entry's mood is marked, and a pick of another is stored at once.
import { element } from '../element.js';
import { MOOD_SCALE, updateMood } from './store.js';
import { playClickSound } from './click-sound.js';

function moodButton(mood, selected, pick) {
  const button = element('button', 'note-modal-mood-btn');
  button.type = 'button';
  if (selected) button.classList.add('selected');
  button.style.setProperty('--accent', mood.color);
  button.setAttribute('aria-label', `Set mood: ${mood.label}`);
  button.append(
    element('span', 'note-modal-mood-btn-emoji', mood.emoji),
    element('span', 'note-modal-mood-btn-label', mood.label),
  );
  button.addEventListener('click', () => pick(mood));
  return button;
}

/** The mood buttons of `entry`; `saved` is the editor's saved notice. */
export function moodRow(entry, saved) {
  const row = element('div', 'note-modal-mood');
  let currentMood = entry.mood;
  const draw = () => {
    row.replaceChildren(...MOOD_SCALE.map((mood) => moodButton(mood, mood.value === currentMood, pick)));
  };
  const pick = (mood) => {
    if (mood.value === currentMood) return;
    playClickSound(mood.value - 1);
    currentMood = mood.value;
    draw();
    updateMood(entry.id, mood.value).then(saved.show, () => {});
  };
  draw();
  return row;
}
