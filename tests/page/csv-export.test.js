// The export's text and its way through the save dialog and the file write.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { inEachZone } from './lib/zones.js';

if (inEachZone(import.meta.url)) {
  const bridge = await import('./lib/fake-bridge.js');
  const store = await import('../../page/src/journal/store.js');
  const { csvText, defaultExportName, exportCsv } = await import('../../page/src/journal/csv-export.js');

  const ROWS = [ // newest first, as the all-rows read answers
    { id: 6, mood: 4, note: 'said "hi", then left\nlate', local_date: '2026-03-03', created_at: '2026-03-03T20:00:00.000Z' },
    { id: 5, mood: 1, note: 'older row of the day', local_date: '2026-03-03', created_at: '2026-03-03T08:00:00.000Z' },
    { id: 4, mood: 7, note: '', local_date: '2026-03-02', created_at: '2026-03-02T08:00:00.000Z' },
    { id: 3, mood: 5, note: null, local_date: '2026-03-01', created_at: '2026-03-01T08:00:00.000Z' },
  ];
  const EXPECTED =
    '\ufeffDate,Zizo,Notes\n' +
    '2026-03-01,5. Excellent,""\n' +
    '2026-03-02,7,""\n' +
    '2026-03-03,4. Good,"said ""hi"", then left\nlate"';

  test('one line per day, oldest first, latest entry, quoted notes, no trailing line feed', () => {
    assert.equal(csvText(store.dayMap(ROWS)), EXPECTED);
    assert.equal(csvText(new Map()), null);
    assert.ok(!EXPECTED.includes('\r'));
  });

  test('a row that names no day is in no line: an undated row whose created_at is no time, an odd local_date', () => {
    const stray = [
      { id: 9, mood: 2, note: 'no time', local_date: null, created_at: 'garbage' },
      { id: 8, mood: 2, note: 'no day', local_date: 'someday', created_at: '2026-03-04T08:00:00.000Z' },
      { id: 7, mood: 2, note: 'year 12', local_date: null, created_at: '12' },
    ];
    assert.equal(csvText(store.dayMap([...stray, ...ROWS])), EXPECTED);
    assert.equal(csvText(store.dayMap(stray)), null);
  });

  test('the default name is the local date at the moment of the export', () => {
    assert.equal(defaultExportName(new Date(2025, 2, 5, 23, 30)), 'mood-export-2025-03-05.csv');
    assert.equal(defaultExportName(new Date(2025, 2, 5, 0, 15)), 'mood-export-2025-03-05.csv');
  });

  test('export asks for a CSV file, writes the text there, and stops on cancel or no rows', async () => {
    await store.setJournalLoad(Promise.resolve('sqlite:moods.db'));
    let rows = ROWS;
    let chosen = '/home/u/My Exports/m.csv';
    const answer = (cmd) => ({ 'plugin:sql|select': rows, 'plugin:dialog|save': chosen, 'plugin:fs|write_text_file': null })[cmd];
    bridge.answerWith(answer);
    await exportCsv();
    const [, save, write] = bridge.calls;
    assert.deepEqual(save.args, { options: { defaultPath: defaultExportName(), filters: [{ name: 'CSV', extensions: ['csv'] }] } });
    assert.deepEqual(write.args, { path: encodeURIComponent(chosen), data: EXPECTED });

    chosen = null;
    bridge.answerWith(answer);
    await exportCsv();
    assert.deepEqual(bridge.calls.map((c) => c.cmd), ['plugin:sql|select', 'plugin:dialog|save']);

    rows = [];
    bridge.answerWith(answer);
    await exportCsv();
    assert.deepEqual(bridge.calls.map((c) => c.cmd), ['plugin:sql|select']);
  });

  test('a refused write is logged as a failed export', async () => {
    const errors = [];
    const original = console.error;
    console.error = (...args) => errors.push(args);
    try {
      bridge.answerWith((cmd) => {
        if (cmd === 'plugin:fs|write_text_file') throw 'forbidden path: /etc/m.csv';
        return cmd === 'plugin:sql|select' ? ROWS : '/etc/m.csv';
      });
      await exportCsv();
      assert.deepEqual(errors, [['failed to export CSV', 'forbidden path: /etc/m.csv']]);
    } finally {
      console.error = original;
    }
  });
}
