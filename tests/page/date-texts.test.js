// The history's date texts name each day's own date also after the system's time zone changed
// while the page runs (node follows a change of TZ at run time as the web view follows the
// system's).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import './lib/no-bridge.js';

const { dayDateTexts, cellDateText } = await import('../../page/src/journal/date-texts.js');
const { dayOfKey } = await import('../../page/src/journal/days.js');

test('date texts follow a change of the time zone', (t) => {
  const zoneBefore = process.env.TZ;
  t.after(() => {
    if (zoneBefore === undefined) delete process.env.TZ;
    else process.env.TZ = zoneBefore;
  });
  // Each zone puts the others' midnights on a different calendar day.
  for (const zone of ['America/New_York', 'Asia/Tokyo', 'Pacific/Honolulu', 'Pacific/Kiritimati', 'UTC']) {
    process.env.TZ = zone;
    for (const key of ['2026-03-07', '2026-11-01', '2024-02-29']) {
      const date = dayOfKey(key);
      const fresh = (options) => new Intl.DateTimeFormat(undefined, options).format(date);
      const { weekday, monthDay } = dayDateTexts(key, date, '2026-03-07');
      const today = key === '2026-03-07' ? ' ·' : '';
      assert.deepEqual(
        [weekday, monthDay, cellDateText(date)],
        [
          fresh({ weekday: 'short' }),
          fresh({ month: 'short', day: 'numeric' }) + today,
          fresh({ day: '2-digit', month: 'short' }),
        ],
        `${key} in ${zone}`,
      );
    }
  }
});
