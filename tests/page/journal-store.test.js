// The journal store's day rules and statements, against a bridge that answers like the SQL
// plug-in (rows as objects keyed by column name), in several time zones.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { inEachZone } from './lib/zones.js';

if (inEachZone(import.meta.url)) {
  const bridge = await import('./lib/fake-bridge.js');
  const store = await import('../../page/src/journal/store.js');
  const zone = process.env.ZIZO_TEST_ZONE;
  const DB = 'sqlite:moods.db';

  // 23:30 UTC on 7 March 2026 is already 8 March where clocks are ahead by 30 minutes or more.
  const LATE_UTC = '2026-03-07T23:30:00.000Z';
  const lateDay = { UTC: '2026-03-07', 'America/New_York': '2026-03-07', 'Europe/Berlin': '2026-03-08',
    'Australia/Lord_Howe': '2026-03-08', 'America/Sao_Paulo': '2026-03-07' }[zone];

  test('without a journal nothing is sent, reads are empty and logging says so', async () => {
    const errors = [];
    const original = console.error;
    console.error = (...args) => errors.push(args.join(' '));
    try {
      bridge.answerWith(() => assert.fail('no statement may be sent'));
      await store.setJournalLoad(Promise.resolve(null));
      await store.logToday(store.MOOD_SCALE[3]);
      assert.deepEqual(await store.latestPerDay(), []);
      assert.deepEqual(await store.allRows(), []);
      assert.equal(await store.addPastDay('2026-03-01'), null);
      await store.repairDates();
      await store.updateNote(1, 'x');
      await store.updateMood(1, 2);
      assert.deepEqual(errors, ['database not ready']);
      assert.equal(bridge.calls.length, 0);
    } finally {
      console.error = original;
    }
  });

  test('the day map keeps the first row of each day, undated rows by their UTC moment', () => {
    const rows = [
      { id: 5, mood: 4, note: null, local_date: null, created_at: '2026-03-09T10:00:00.000Z' },
      { id: 4, mood: 2, note: 'older', local_date: '2026-03-09', created_at: '2026-03-09T08:00:00.000Z' },
      { id: 3, mood: 1, note: null, local_date: null, created_at: LATE_UTC },
      { id: 2, mood: 5, note: null, local_date: '2026-03-07', created_at: '2026-03-07T09:00:00.000Z' },
      { id: 1, mood: 3, note: null, local_date: null, created_at: '2026-03-01 12:00:00' },
    ];
    const days = store.dayMap(rows);
    assert.equal(days.get('2026-03-09').id, 5); // newest row wins although undated
    assert.equal(days.get(lateDay).id, 3);
    if (lateDay === '2026-03-07') assert.equal(days.size, 3);
    else assert.equal(days.get('2026-03-07').id, 2);
    assert.equal(days.get('2026-03-01').id, 1); // a stamp without zone is still UTC
    assert.deepEqual(store.moodByValue(0) ?? store.moodByValue(6) ?? store.moodByValue('3'), undefined);
    assert.equal(store.moodByValue(3).label, 'Okay');
  });

  test('a row\'s day comes from its created_at only where that is a time as SQLite writes it', () => {
    const cases = [
      ['2026-03-01 12:00:00', '2026-03-01'],
      ['2026-03-01T12:00:00.000Z', '2026-03-01'],
      ['2026-03-01T12:00', '2026-03-01'],
      [LATE_UTC, lateDay],
      ['2026-03-01T12:00:00+0100', '2026-03-01'],
      ['garbage', null],
      ['12', null], // one engine reads a day of 2001 into it
      ['hello 2020', null],
      ['2026-02-31T10:00:00.000Z', null], // another overflows into March
      ['0099-01-01T12:00:00.000Z', null], // a year no date key holds
      ['', null],
      [null, null],
    ];
    for (const [createdAt, day] of cases) {
      assert.equal(store.dayKeyOf({ local_date: null, created_at: createdAt }), day, String(createdAt));
    }
    const days = store.dayMap([{ id: 2, mood: 4, note: null, local_date: null, created_at: 'garbage' },
      { id: 1, mood: 3, note: null, local_date: '2026-03-01', created_at: 'garbage' }]);
    assert.deepEqual([...days].map(([key, row]) => [key, row.id]), [['2026-03-01', 1]]);
  });

  test('log today changes the latest row of today, or inserts one', async () => {
    const today = store.localDateKey(new Date());
    await store.setJournalLoad(Promise.resolve(DB));
    let todaysRows = 1;
    bridge.answerWith((cmd, args) => ({ rowsAffected: args.query === store.STATEMENTS.insert ? 1 : todaysRows, lastInsertId: 9 }));
    await store.logToday(store.MOOD_SCALE[1]);
    todaysRows = 0;
    await store.logToday(store.MOOD_SCALE[4]);
    assert.deepEqual(bridge.calls.map((c) => [c.cmd, c.args]), [
      ['plugin:sql|execute', { db: DB, query: store.STATEMENTS.setDaysLatestMood, values: [2, today] }],
      ['plugin:sql|execute', { db: DB, query: store.STATEMENTS.setDaysLatestMood, values: [5, today] }],
      ['plugin:sql|execute', { db: DB, query: 'INSERT INTO mood_entries (mood, local_date) VALUES ($1, $2)', values: [5, today] }],
    ]);
  });

  test('adding a past day stores "Okay" and answers the read-back row', async () => {
    const row = { id: 12, mood: 3, note: null, local_date: '2026-02-27', created_at: '2026-03-02T10:00:00.000Z' };
    bridge.answerWith((cmd) => (cmd === 'plugin:sql|select' ? [row] : [1, 12]));
    assert.deepEqual(await store.addPastDay('2026-02-27'), row);
    assert.deepEqual(bridge.calls.map((c) => c.args.values), [[3, '2026-02-27'], ['2026-02-27']]);
    assert.equal(bridge.calls[1].args.query, store.STATEMENTS.daysLatestRow);
  });

  test('the date repair dates each undated row in the zone in force, and stops at a failure', async () => {
    bridge.answerWith((cmd, args) => {
      if (cmd === 'plugin:sql|select') return [{ id: 1, created_at: LATE_UTC }, { id: 2, created_at: '2026-07-01T12:00:00.000Z' }, { id: 3, created_at: LATE_UTC }];
      if (args.values[1] === 2) throw 'database is locked';
      return [1, 0];
    });
    await assert.rejects(store.repairDates(), /database is locked/);
    assert.deepEqual(bridge.calls.map((c) => c.args.values), [[], [lateDay, 1], ['2026-07-01', 2]]);
    assert.equal(bridge.calls[1].args.query, 'UPDATE mood_entries SET local_date = $1 WHERE id = $2');
  });

  test('the date repair leaves a row whose created_at is no time undated and goes on', async () => {
    const undated = [
      { id: 1, created_at: 'yesterday' },
      { id: 2, created_at: '2026-13-45T10:00:00.000Z' },
      { id: 3, created_at: '' },
      { id: 4, created_at: LATE_UTC },
    ];
    bridge.answerWith((cmd) => (cmd === 'plugin:sql|select' ? undated : [1, 0]));
    await store.repairDates();
    assert.deepEqual(bridge.calls.slice(1).map((c) => c.args.values), [[lateDay, 4]]);
  });

  test('a note is stored as typed, the empty text included, and clears the pending save', async () => {
    const state = await import('../../page/src/journal/state.js');
    bridge.answerWith(() => [1, 0]);
    state.setPendingNoteSave({ id: 4, text: 'a' });
    await store.updateNote(4, '');
    await store.updateNote(4, 'line one\nline "two"');
    assert.equal(state.pendingNoteSave(), null);
    assert.deepEqual(bridge.calls.map((c) => c.args.values), [['', 4], ['line one\nline "two"', 4]]);
  });
}
