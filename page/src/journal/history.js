// Placeholder so the page builds until the real module lands; it replaces this file whole.
import { latestPerDay, dayMap } from './store.js';
import { updateTodayStatus } from './today-status.js';
import { updateStreakBadge } from './streak.js';
export async function refreshHistory() {
  const m = dayMap(await latestPerDay());
  updateTodayStatus(m);
  updateStreakBadge(m);
}
