// Calendar arithmetic of the history views. Days step by calendar date, never by 24 hours, so
// daylight-saving changes neither skip nor repeat a day.
import { isDateKey, localDateKey } from './store.js';

/** The local midnight of a day key (the first moment of that day where midnight is skipped). */
export function dayOfKey(key) {
  const [year, month, day] = key.split('-').map(Number);
  return new Date(year, month - 1, day);
}

// Rows another program wrote may hold any local_date at all; only a date key can end the walk
// back from today, so only date keys mark the oldest day.

/** The oldest date key of the day map, or null when it holds none. */
function oldestDayKey(days) {
  // Date keys sort as their days do. Most often the least key of all is one, and that is found
  // with comparisons alone; only a journal holding odd keys needs each key tested.
  let least = null;
  for (const key of days.keys()) if (least === null || key < least) least = key;
  if (least === null || isDateKey(least)) return least;
  let oldest = null;
  for (const key of days.keys()) if (isDateKey(key) && (oldest === null || key < oldest)) oldest = key;
  return oldest;
}

/** Today's key first, then each earlier day's down to `oldest` (today alone when it is null). */
function dayRange(todayKey, oldest, now = new Date()) {
  if (oldest === null || oldest >= todayKey) return [todayKey];
  const list = [];
  for (let back = 0; ; back += 1) {
    const key = localDateKey(new Date(now.getFullYear(), now.getMonth(), now.getDate() - back));
    list.push(key);
    if (key <= oldest) return list;
  }
}

/** Monday 0 to Sunday 6. */
function mondayWeekday(date) {
  return (date.getDay() + 6) % 7;
}

// The slots of the last day range, kept while today and the oldest day stay the same, so that a
// redraw after a press does not walk the calendar again.
let built = { todayKey: null, oldest: undefined, list: null, grid: null };

/**
 * The slots a history view draws its days in, in lines of `perLine`: the list has one day a line,
 * today first; the grid has weeks from Monday to Sunday, the oldest on top, its first `lead`
 * slots padding up to the oldest day's weekday and its last line ending at today. `keys` are the
 * days in slot order after the padding, `lines` the number of lines.
 */
export function daySlots(days, mode, now = new Date()) {
  const todayKey = localDateKey(now);
  const oldest = oldestDayKey(days);
  if (built.todayKey !== todayKey || built.oldest !== oldest) {
    const keys = dayRange(todayKey, oldest, now);
    const ascending = [...keys].reverse();
    const lead = mondayWeekday(dayOfKey(ascending[0]));
    built = {
      todayKey,
      oldest,
      list: { todayKey, perLine: 1, lead: 0, keys, lines: keys.length },
      grid: { todayKey, perLine: 7, lead, keys: ascending, lines: Math.ceil((lead + ascending.length) / 7) },
    };
  }
  return mode === 'grid' ? built.grid : built.list;
}

/** The day key in `slot` of the slots, or null for a padding slot or one after the last day. */
export function slotKey(slots, slot) {
  const index = slot - slots.lead;
  return index >= 0 && index < slots.keys.length ? slots.keys[index] : null;
}
