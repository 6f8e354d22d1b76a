// The CSV export: every day's latest entry, oldest day first, into a file the user picks.
import { dialog, fs } from '../host.js';
import { allRows, dayMap, hasJournal, isDateKey, journalLoadWait, localDateKey, moodByValue } from './store.js';

const BYTE_ORDER_MARK = '\ufeff';
const HEADER = 'Date,Zizo,Notes';

function csvLine(key, entry) {
  const mood = moodByValue(entry.mood);
  const moodText = mood ? `${mood.value}. ${mood.label}` : String(entry.mood);
  const note = (entry.note ?? '').replaceAll('"', '""');
  return `${key},${moodText},"${note}"`;
}

/** The file's text for a day map, or null when it holds no day. */
export function csvText(days) {
  // Every line's Date is a day: a local_date another program wrote that names none is left out.
  const keys = [...days.keys()].filter(isDateKey).sort();
  if (keys.length === 0) return null;
  const lines = [HEADER, ...keys.map((key) => csvLine(key, days.get(key)))];
  return BYTE_ORDER_MARK + lines.join('\n');
}

export function defaultExportName(now = new Date()) {
  return `mood-export-${localDateKey(now)}.csv`;
}

export async function exportCsv() {
  await journalLoadWait();
  if (!hasJournal()) return;
  let rows;
  try {
    rows = await allRows();
  } catch {
    return; // nothing to offer; the page reports no read failure here
  }
  const text = csvText(dayMap(rows));
  if (text === null) return;
  try {
    const path = await dialog.save({
      defaultPath: defaultExportName(),
      filters: [{ name: 'CSV', extensions: ['csv'] }],
    });
    if (path === null || path === undefined) return;
    await fs.writeTextFile(path, text);
  } catch (error) {
    console.error('failed to export CSV', error);
  }
}

/** Each click on the export button starts one export. */
export function setupExportButton() {
  const button = document.getElementById('export-btn');
  if (!button) return;
  button.addEventListener('click', () => {
    exportCsv();
  });
}
