import { localDateKey, moodByValue } from './store.js';

/** Says whether today has a mood, and which, from the day map of the last refresh. */
export function updateTodayStatus(dayMap) {
  const status = document.getElementById('today-status');
  if (!status) return;
  const entry = dayMap.get(localDateKey(new Date()));
  const mood = entry ? moodByValue(entry.mood) : undefined;
  if (mood) {
    status.className = 'has-mood';
    const emoji = document.createElement('span');
    emoji.className = 'status-emoji';
    emoji.textContent = mood.emoji;
    status.replaceChildren(`Today was: ${mood.label}`, emoji);
  } else {
    status.removeAttribute('class');
    status.textContent = 'How was your day?';
  }
}
