// Calendar arithmetic of the history views. Days step by calendar date, never by 24 hours, so
// daylight-saving changes neither skip nor repeat a day.
import { localDateKey } from './store.js';

/** The local midnight of a day key (the first moment of that day where midnight is skipped). */
export function dayOfKey(key) {
  const [year, month, day] = key.split('-').map(Number);
  return new Date(year, month - 1, day);
}

// A day key as the walk back from today writes it. Rows written by another program may hold
// any local_date at all; only keys of this form can end the walk, so only they mark the oldest day.
const DATE_KEY = /^[1-9]\d{3}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])$/;

export function isDateKey(key) {
  return typeof key === 'string' && DATE_KEY.test(key);
}

/** The oldest date key of the day map, or null when it holds none. */
export function oldestDayKey(days) {
  let oldest = null;
  for (const key of days.keys()) if (isDateKey(key) && (oldest === null || key < oldest)) oldest = key;
  return oldest;
}

/** Today first, then each earlier day down to the oldest date key of the day map. */
export function dayList(days, now = new Date()) {
  return dayRange(localDateKey(now), oldestDayKey(days), now);
}

/** Today's key first, then each earlier day's down to `oldest` (today alone when it is null). */
export function dayRange(todayKey, oldest, now = new Date()) {
  if (oldest === null || oldest >= todayKey) return [todayKey];
  const list = [];
  for (let back = 0; ; back += 1) {
    const key = localDateKey(new Date(now.getFullYear(), now.getMonth(), now.getDate() - back));
    list.push(key);
    if (key <= oldest) return list;
  }
}

/** Monday 0 to Sunday 6. */
export function mondayWeekday(date) {
  return (date.getDay() + 6) % 7;
}

/**
 * The grid's weeks, Monday to Sunday, from the oldest day to today: the first week filled at its
 * front with padding cells {pad: true, key: "pad-0", …}, the last ending at today's column.
 * Day cells are {key, date, entry} with entry undefined on an empty day.
 */
export function gridWeeks(days, now = new Date()) {
  const keys = dayList(days, now).reverse();
  const weeks = [];
  let week = [];
  const padding = mondayWeekday(dayOfKey(keys[0]));
  for (let i = 0; i < padding; i += 1) week.push({ pad: true, key: `pad-${i}` });
  keys.forEach((key, index) => {
    const date = dayOfKey(key);
    const weekday = mondayWeekday(date);
    if (weekday === 0 && week.length > 0) {
      weeks.push(week);
      week = [];
    }
    week.push({ key, date, entry: days.get(key) });
    if (weekday === 6 || index === keys.length - 1) {
      weeks.push(week);
      week = [];
    }
  });
  return weeks;
}
