// The journal store: the page's only way to the table mood_entries, through the SQL bridge. It
// also holds the journal's shared vocabulary: the mood scale, the local date key, the day entry
// (the latest row of a day) and the day map. It caches no rows: every read asks the database.
import { sql } from '../host.js';
import { clearPendingNoteSave } from './state.js';

export const MOOD_SCALE = Object.freeze([
  Object.freeze({ value: 1, label: 'Terrible', emoji: '😖', color: '#833535' }),
  Object.freeze({ value: 2, label: 'Bad', emoji: '😕', color: '#805530' }),
  Object.freeze({ value: 3, label: 'Okay', emoji: '😐', color: '#766b25' }),
  Object.freeze({ value: 4, label: 'Good', emoji: '🙂', color: '#4a6e3c' }),
  Object.freeze({ value: 5, label: 'Excellent', emoji: '😄', color: '#2d7249' }),
]);

/** The scale entry of exactly that number, or undefined (0, 6, a text, null find none). */
export function moodByValue(value) {
  return MOOD_SCALE.find((mood) => mood.value === value);
}

const pad2 = (n) => String(n).padStart(2, '0');

/** The calendar date of a moment in the page's local time zone: "2026-03-07". */
export function localDateKey(moment) {
  return `${moment.getFullYear()}-${pad2(moment.getMonth() + 1)}-${pad2(moment.getDate())}`;
}

// A day key as the journal writes it. Another program may write any local_date at all; only
// keys of this form name a day.
const DATE_KEY = /^[1-9]\d{3}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])$/;

export function isDateKey(key) {
  return typeof key === 'string' && DATE_KEY.test(key);
}

// A time as SQLite and the table's default write it: a date, then optionally a time (after a T or
// a blank) and a zone. Anything else is no time: each web view's own date parser would read
// something else into it (one reads "12" as a day of 2001).
const STORED_TIME = /^(\d{4}-\d\d-\d\d)(?:[T ](\d\d:\d\d(?::\d\d(?:\.\d+)?)?))?([zZ]|[+-]\d\d:?\d\d)?$/;

/** A stored created_at as the UTC moment it is, also when written without a zone. */
export function utcMoment(text) {
  const parts = STORED_TIME.exec(String(text));
  if (!parts) return new Date(NaN);
  const [, date, time = '00:00', zone = 'Z'] = parts;
  // A day the month does not have (31 February) is no time either, rather than one engine's
  // overflow into March.
  const [year, month, day] = date.split('-').map(Number);
  const calendar = new Date(0);
  calendar.setUTCFullYear(year, month - 1, day);
  if (calendar.getUTCMonth() !== month - 1 || calendar.getUTCDate() !== day) return new Date(NaN);
  // Written out in the one form every engine reads alike.
  const offset = zone.length === 5 ? `${zone.slice(0, 3)}:${zone.slice(3)}` : zone.toUpperCase();
  return new Date(`${date}T${time}${offset}`);
}

/** The local day of a stored created_at; null when it is no time, or a day no date key names. */
export function createdDayKey(createdAt) {
  const moment = utcMoment(createdAt);
  if (Number.isNaN(moment.getTime())) return null;
  const key = localDateKey(moment);
  return isDateKey(key) ? key : null;
}

/** A row's day: its local_date, or the local date of its created_at; null when neither gives one. */
export function dayKeyOf(row) {
  return row.local_date ?? createdDayKey(row.created_at);
}

/**
 * Day key to day entry, keeping the first row met for each key (rows come newest first). A row
 * without a day (no local_date, and a created_at that is no time) is in no day.
 */
export function dayMap(rows) {
  const days = new Map();
  for (const row of rows) {
    const key = dayKeyOf(row);
    if (key !== null && !days.has(key)) days.set(key, row);
  }
  return days;
}

// --- the journal handle and its load wait ---------------------------------------------------

let handle = null;
let loadWait = Promise.resolve();

/**
 * Page start-up hands over its journal load: a promise of the handle (the URL text), or of null
 * when the load failed. It must not reject; every store operation but the date repair waits for
 * it. Before this is called the wait passes at once and there is no journal.
 */
export function setJournalLoad(load) {
  loadWait = Promise.resolve(load).then(
    (loaded) => {
      if (loaded !== null && loaded !== undefined && handle === null) handle = loaded;
    },
    () => {},
  );
  return loadWait;
}

/** Settles once the journal load has, whatever its outcome. */
export function journalLoadWait() {
  return loadWait;
}

export function hasJournal() {
  return handle !== null;
}

// --- statements --------------------------------------------------------------------------------

const ROW = 'id, mood, note, local_date, created_at';
// A day's latest row, the day's key in parameter $n: one choice for reading it and for changing it.
// Of rows with the same created_at the first stored wins, as it always has in the journal's
// statements; the index below answers this order as it stands, with neither scan nor sort.
const daysLatest = (columns, n) =>
  `SELECT ${columns} FROM mood_entries WHERE local_date = $${n} ORDER BY created_at DESC, id LIMIT 1`;
export const STATEMENTS = Object.freeze({
  // Not a migration: an older release refuses a journal that records a migration it does not
  // know, yet opens, reads and writes one with this index. Made at each load when missing.
  dayIndex: 'CREATE INDEX IF NOT EXISTS mood_entries_day ON mood_entries (local_date, created_at DESC)',
  // Found and changed in one statement.
  setDaysLatestMood: `UPDATE mood_entries SET mood = $1 WHERE id = (${daysLatest('id', 2)})`,
  setMood: 'UPDATE mood_entries SET mood = $1 WHERE id = $2',
  insert: 'INSERT INTO mood_entries (mood, local_date) VALUES ($1, $2)',
  daysLatestRow: daysLatest(ROW, 1),
  allRows: `SELECT ${ROW} FROM mood_entries ORDER BY created_at DESC`,
  // Each day's latest row, the undated rows one day of their own and last: the rows of the window
  // function over every row (PARTITION BY local_date ORDER BY created_at DESC, rn = 1), byte for
  // byte, reached through the index, one lookup a row, instead of a scan and two sorts.
  latestPerDay:
    `SELECT ${ROW} FROM mood_entries AS m WHERE id = (SELECT id FROM mood_entries WHERE local_date IS m.local_date ORDER BY created_at DESC, id LIMIT 1) ORDER BY local_date DESC`,
  // The newest id, which tells a row another program added (ids are never handed out twice):
  // alone, and after a day's latest row, in the same lookup.
  newestId: 'SELECT max(id) FROM mood_entries',
  daysLatestRowAndNewestId: daysLatest(`${ROW}, (SELECT max(id) FROM mood_entries)`, 1),
  rowsWithoutDate: 'SELECT id, created_at FROM mood_entries WHERE local_date IS NULL',
  setDate: 'UPDATE mood_entries SET local_date = $1 WHERE id = $2',
  setNote: 'UPDATE mood_entries SET note = $1 WHERE id = $2',
});

// --- the user's writes -------------------------------------------------------------------------

// What the user does is stored in the order done: each write starts once the one before it has
// finished, so under a backlog the last press is still what stays. A write that finds the journal
// locked by another program (a backup, sqlite3 in a transaction), or the disk full, is tried again
// for up to two minutes, unless the user has since made a newer write of the same thing (a newer
// press, a newer text of the same note), which then stands for it. Reads do not queue.
export const BUSY_RETRY_MS = 120_000;
export const BUSY_PAUSE_MS = 250;

let writes = Promise.resolve();
const newestWrite = new Map(); // what a write is about -> the number of the newest write about it
let writeCount = 0;

// SQLite's busy (5) and locked (6), and the full disk (13); a disk that is full for this user
// alone (a quota) fails the write itself (778, SQLITE_IOERR_WRITE).
const PASSING_CODES = [5, 6, 13];
const FAILED_WRITE = 778;

/** Whether a bridge error is one that passes: the database busy or locked, or the disk full. */
export function isBusyError(error) {
  const text = String(error);
  const code = /\(code: (\d+)\)/.exec(text)?.[1];
  if (code !== undefined) return PASSING_CODES.includes(Number(code) & 0xff) || Number(code) === FAILED_WRITE;
  return /database (table )?is locked|database or disk is full/.test(text);
}

// Start-up's date repair of rows stored before they had a local_date. The user's writes wait for
// it as for the load: a press made meanwhile would find no row of today among rows still undated,
// and add a second one.
let repairWait = Promise.resolve();

/** Page start-up hands over its date repair (a promise); a failed repair holds nothing back. */
export function setDateRepair(repair) {
  repairWait = Promise.resolve(repair).then(
    () => {},
    () => {},
  );
  return repair;
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Queues one write the user made. `subject` names what it changes; `attempt` runs its
 * statements. Resolves with attempt's result, or with false when a newer write of the same
 * subject came first; rejects with a failure that does not pass, or one that outlasted the bound.
 */
function userWrite(subject, attempt) {
  const number = ++writeCount;
  const made = Date.now();
  newestWrite.set(subject, number);
  const isSuperseded = () => newestWrite.get(subject) !== number;
  const run = writes.then(async () => {
    try {
      await loadWait;
      await repairWait;
      for (;;) {
        if (isSuperseded()) return false;
        try {
          return await attempt();
        } catch (error) {
          if (!isBusyError(error) || Date.now() - made >= BUSY_RETRY_MS) throw error;
        }
        await pause(BUSY_PAUSE_MS);
      }
    } finally {
      if (!isSuperseded()) newestWrite.delete(subject);
    }
  });
  writes = run.catch(() => {});
  return run;
}

/** Settles once every write the user has made so far has landed or failed. Never rejects. */
export function userWritesSettled() {
  return writes;
}

/**
 * Records a mood of the scale as today's: changes today's latest row, or inserts one. Resolves
 * with false when a newer press of the same day came first and stands for this one.
 */
export async function logToday(mood) {
  // The day of the press itself, so a page left open past midnight logs into the new day.
  const key = localDateKey(new Date());
  return userWrite(`today ${key}`, async () => {
    await loadWait;
    if (!hasJournal()) {
      console.error('database not ready');
      return true;
    }
    // One statement and one round trip for every press but the day's first.
    const changed = await sql.execute(handle, STATEMENTS.setDaysLatestMood, [mood.value, key]);
    if (changed.rowsAffected === 0) await sql.execute(handle, STATEMENTS.insert, [mood.value, key]);
    return true;
  });
}

/** Stores a row for a day without one; answers the new day entry, or null without a journal. */
export async function addPastDay(key, moodValue = 3) {
  return userWrite(Symbol('past day'), async () => {
    await loadWait;
    if (!hasJournal()) return null;
    await sql.execute(handle, STATEMENTS.insert, [moodValue, key]);
    const rows = await sql.select(handle, STATEMENTS.daysLatestRow, [key]);
    return rows[0] ?? null;
  });
}

/** The latest row of every local_date, newest day first (all undated rows count as one day). */
export async function latestPerDay() {
  await loadWait;
  if (!hasJournal()) return [];
  return sql.select(handle, STATEMENTS.latestPerDay, []);
}

/**
 * The latest-per-day read with each row as its values, [id, mood, note, local_date, created_at]:
 * the answer of a long journal is then less than two thirds as long, and quicker to parse.
 */
export async function latestPerDayValues() {
  await loadWait;
  if (!hasJournal()) return [];
  return sql.select(handle, STATEMENTS.latestPerDay, [], { rowFormat: 'arrays' });
}

/**
 * The latest row of one day as its values, as latestPerDayValues() answers a row, and the
 * journal's newest id: [row or null, newest id or null]. [null, null] without a journal.
 */
export async function daysLatestValues(key) {
  await loadWait;
  if (!hasJournal()) return [null, null];
  const [row] = await sql.select(handle, STATEMENTS.daysLatestRowAndNewestId, [key], { rowFormat: 'arrays' });
  return row ? [row.slice(0, 5), row[5]] : [null, null];
}

/** The journal's newest id; null without a journal or a row. */
export async function newestId() {
  await loadWait;
  if (!hasJournal()) return null;
  const [row] = await sql.select(handle, STATEMENTS.newestId, [], { rowFormat: 'arrays' });
  return row?.[0] ?? null;
}

/** Every row, newest created_at first. */
export async function allRows() {
  await loadWait;
  if (!hasJournal()) return [];
  return sql.select(handle, STATEMENTS.allRows, []);
}

/**
 * Gives rows stored without a local_date the local day of their created_at, in the time zone in
 * force now, one row after another. Does not wait for the load: start-up runs it after that.
 */
export async function repairDates() {
  if (!hasJournal()) return;
  const rows = await sql.select(handle, STATEMENTS.rowsWithoutDate, []);
  for (const row of rows) {
    // A created_at another program wrote that is no time gives no day: the row stays undated.
    const key = createdDayKey(row.created_at);
    if (key === null) continue;
    await sql.execute(handle, STATEMENTS.setDate, [key, row.id]);
  }
}

/** Stores the note text as it is, the empty text included. */
export async function updateNote(id, text) {
  // Handed over now: a text typed while this one waits its turn is pending again, and stays so.
  clearPendingNoteSave();
  await userWrite(`note ${id}`, async () => {
    await loadWait;
    if (!hasJournal()) return;
    await sql.execute(handle, STATEMENTS.setNote, [text, id]);
  });
}

export async function updateMood(id, value) {
  await userWrite(`mood ${id}`, async () => {
    await loadWait;
    if (!hasJournal()) return;
    await sql.execute(handle, STATEMENTS.setMood, [value, id]);
  });
}
