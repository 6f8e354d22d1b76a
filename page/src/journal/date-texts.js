// The history's date texts in the default locale. The formatters are made once per time zone:
// making one per row costs seconds on a journal of years, and a formatter keeps the zone in
// force when it was made, so after a change of the system's zone it would name the day before
// or after the one it is given.
import { localDateKey } from './store.js';

let formatZone = null;
let formats = null;

/** The formatters for the zone in force: {weekday, monthDay, cell}. Asked once per drawing. */
export function dateFormats() {
  const zone = new Intl.DateTimeFormat().resolvedOptions().timeZone;
  if (formats === null || zone !== formatZone) {
    formatZone = zone;
    formats = {
      weekday: new Intl.DateTimeFormat(undefined, { weekday: 'short' }),
      monthDay: new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric' }),
      cell: new Intl.DateTimeFormat(undefined, { day: '2-digit', month: 'short' }),
    };
  }
  return formats;
}

/** The weekday and month-day texts of a list row. */
export function dayDateTexts(key, date, todayKey = localDateKey(new Date()), f = dateFormats()) {
  const monthDay = f.monthDay.format(date);
  return { weekday: f.weekday.format(date), monthDay: key === todayKey ? `${monthDay} ·` : monthDay };
}

/** The date text of a grid cell: the day "2-digit" and the month "short". */
export function cellDateText(date, f = dateFormats()) {
  return f.cell.format(date);
}
