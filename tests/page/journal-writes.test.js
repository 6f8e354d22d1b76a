// The user's writes against a bridge that answers like the SQL plug-in: they land in the order
// made, and a write that finds the journal locked or the disk full is tried again until it lands,
// the user makes a newer one of the same thing, or the bound runs out.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const bridge = await import('./lib/fake-bridge.js');
const store = await import('../../page/src/journal/store.js');
const DB = 'sqlite:moods.db';
const LOCKED = 'error returned from database: (code: 5) database is locked';
const FULL = 'error returned from database: (code: 13) database or disk is full';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

await store.setJournalLoad(Promise.resolve(DB));

/**
 * A journal of at most one row for today (none while `mood` is null) whose statements take
 * `delay(n)` ms and may fail by `fail(n)`.
 */
function journal({ mood = null, delay = () => 0, fail = () => null } = {}) {
  const state = { mood, writes: 0 };
  bridge.answerWith(async (cmd, args) => {
    const n = (state.writes += 1);
    await sleep(delay(n));
    const error = fail(n);
    if (error) throw error;
    // Changing today's row changes nothing until there is one.
    if (args.query !== store.STATEMENTS.insert && state.mood === null) return { rowsAffected: 0, lastInsertId: 0 };
    state.mood = args.values[0];
    return { rowsAffected: 1, lastInsertId: 1 };
  });
  return state;
}

test('a burst of presses whose writes finish out of order ends with the last press', async () => {
  // Later statements answer sooner, as on a loaded machine; each press comes while earlier ones
  // are still being written.
  const state = journal({ delay: (n) => Math.max(0, 40 - n * 4) });
  const presses = [];
  for (const value of [4, 2, 5, 1, 3, 2, 3]) {
    presses.push(store.logToday(store.moodByValue(value)));
    await sleep(3);
  }
  const outcomes = await Promise.all(presses);
  assert.equal(state.mood, 3);
  assert.equal(outcomes[0], true);
  assert.equal(outcomes.at(-1), true);
});

test('a press that finds the journal locked, or the disk full, is stored once that has passed', async () => {
  for (const error of [LOCKED, FULL]) {
    const state = journal({ mood: 1, fail: (n) => (n <= 3 ? error : null) });
    assert.equal(await store.logToday(store.moodByValue(4)), true);
    assert.equal(state.mood, 4);
    assert.equal(state.writes, 4);
  }
});

test('a press made during the start-up date repair waits for it', async () => {
  let repaired;
  const repair = store.setDateRepair(new Promise((resolve) => (repaired = resolve)));
  const state = journal();
  const press = store.logToday(store.moodByValue(5));
  await sleep(50);
  assert.deepEqual(bridge.calls, []);
  repaired();
  await repair;
  assert.equal(await press, true);
  assert.equal(state.mood, 5);
  // A repair that failed holds nothing back.
  await assert.rejects(store.setDateRepair(Promise.reject(new Error('locked'))));
  assert.equal(await store.logToday(store.moodByValue(2)), true);
});

test('a newer press stands for one that waits on a lock; other failures are not tried again', async () => {
  let locked = true;
  const state = journal({ fail: () => (locked ? LOCKED : null) });
  const first = store.logToday(store.moodByValue(2));
  await sleep(store.BUSY_PAUSE_MS * 2);
  const second = store.logToday(store.moodByValue(5));
  locked = false;
  assert.deepEqual(await Promise.all([first, second]), [false, true]);
  assert.equal(state.mood, 5);

  for (const error of ['error returned from database: (code: 19) CHECK constraint failed', 'the database is closed']) {
    const failing = journal({ fail: () => error });
    await assert.rejects(store.logToday(store.moodByValue(3)), (e) => e === error);
    assert.equal(failing.writes, 1, error);
  }
});

test('a lock that outlasts the bound fails the press, and the next press is stored', async () => {
  const realNow = Date.now;
  let skew = 0;
  Date.now = () => realNow() + skew;
  try {
    const state = journal({ fail: (n) => {
      if (n > 2) return null;
      if (n === 2) skew = store.BUSY_RETRY_MS; // by the second try the lock has held that long
      return LOCKED;
    } });
    await assert.rejects(store.logToday(store.moodByValue(1)), (e) => e === LOCKED);
    assert.equal(state.writes, 2);
    assert.equal(await store.logToday(store.moodByValue(2)), true);
    assert.equal(state.mood, 2);
  } finally {
    Date.now = realNow;
  }
});

test('the busy and disk-full texts of SQLite, and only they, count as passing', () => {
  const cases = [
    [LOCKED, true],
    ['error returned from database: (code: 517) database is locked', true],
    ['error returned from database: (code: 6) database table is locked', true],
    ['error returned from database: (code: 262) database table is locked', true],
    ['error returned from database: (code: 1) no such table: mood_entries', false],
    ['the statement ran longer than 10 s and was interrupted', false],
    ['database is locked', true],
    [FULL, true],
    ['error returned from database: (code: 778) disk I/O error', true], // a write refused (a quota)
    ['error returned from database: (code: 10) disk I/O error', false],
    ['database or disk is full', true],
  ];
  for (const [text, busy] of cases) assert.equal(store.isBusyError(text), busy, text);
});
