// Calendar arithmetic of the history views. Days step by calendar date, never by 24 hours, so
// daylight-saving changes neither skip nor repeat a day.
import { localDateKey } from './store.js';

/** The local midnight of a day key (the first moment of that day where midnight is skipped). */
export function dayOfKey(key) {
  const [year, month, day] = key.split('-').map(Number);
  return new Date(year, month - 1, day);
}

/** Today first, then each earlier day down to the oldest key of the day map. */
export function dayList(days, now = new Date()) {
  const todayKey = localDateKey(now);
  if (days.size === 0) return [todayKey];
  let oldest = null;
  for (const key of days.keys()) if (oldest === null || key < oldest) oldest = key;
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
