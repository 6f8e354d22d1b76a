// The day map of the history refresh, kept from one refresh to the next. A key press changes
// one day of the latest-per-day read (two when it starts a new day), so the new answer is laid
// against the last one and only the rows between their common start and end are put into the
// map: after a press the map costs one comparison a day, not an entry and a key a day. A press
// need not read every day again: its own day's row, put in place of the one held, gives the
// same answer.
import { dayMap } from './store.js';

// The columns of the read, in the order of the store's statement.
const toEntry = ([id, mood, note, local_date, created_at]) => ({ id, mood, note, local_date, created_at });
const sameRow = (a, b) => a[0] === b[0] && a[1] === b[1] && a[2] === b[2] && a[3] === b[3] && a[4] === b[4];
// More changed rows than this: the map is built anew (the journal changed by another hand).
const PATCH_LIMIT = 64;

let last = { rows: [], days: new Map(), dated: true, read: false };

/**
 * The day map (the store's rule) of rows of the latest-per-day read, as latestPerDayValues()
 * answers them. The map answered last time is updated in place where it can be.
 */
export function latestDayMap(rows) {
  const old = last.rows;
  const shortest = Math.min(old.length, rows.length);
  let head = 0;
  while (head < shortest && sameRow(old[head], rows[head])) head += 1;
  let tail = 0;
  while (tail < shortest - head && sameRow(old[old.length - 1 - tail], rows[rows.length - 1 - tail])) tail += 1;
  const removed = old.length - head - tail;
  const added = rows.length - head - tail;
  const fresh = rows.slice(head, head + added);
  // With every row dated, each row holds a day of its own (the read gives one row a local_date)
  // and is that day's entry; an undated row's day may be a dated row's, so the map is built anew.
  if (last.dated && removed <= PATCH_LIMIT && added <= PATCH_LIMIT && fresh.every((row) => row[3] !== null)) {
    for (let i = head; i < head + removed; i += 1) last.days.delete(old[i][3]);
    for (const row of fresh) last.days.set(row[3], toEntry(row));
    last.rows = rows;
    last.read = true;
    return last.days;
  }
  last = { rows, days: dayMap(rows.map(toEntry)), dated: rows.every((row) => row[3] !== null), read: true };
  return last.days;
}

/**
 * The rows of the last latest-per-day read with day `key`'s row put in its place (`row` its
 * values, as daysLatestValues() answers them; null when the day has none): what the read would
 * answer now when that day alone has changed since. Null when no read is held, or one held an
 * undated row, whose day a dated row can take: then only a whole read tells.
 */
export function withDayRow(key, row) {
  if (!last.read || !last.dated) return null;
  const rows = last.rows.filter((held) => held[3] !== key);
  if (row !== null) {
    // Newest day first, as the read orders them.
    const at = rows.findIndex((held) => held[3] < key);
    rows.splice(at === -1 ? rows.length : at, 0, row);
  }
  return rows;
}
