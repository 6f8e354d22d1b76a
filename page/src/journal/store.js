// Placeholder so the page builds until the real module lands; it replaces this file whole.
import { sql } from '../host.js';
export const MOOD_SCALE = [
  { value: 1, label: 'Terrible', emoji: '😖', color: '#833535' },
  { value: 2, label: 'Bad', emoji: '😕', color: '#805530' },
  { value: 3, label: 'Okay', emoji: '😐', color: '#766b25' },
  { value: 4, label: 'Good', emoji: '🙂', color: '#4a6e3c' },
  { value: 5, label: 'Excellent', emoji: '😄', color: '#2d7249' },
];
export const moodByValue = (v) => MOOD_SCALE.find((m) => m.value === v);
export function localDateKey(d) {
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}
let wait = Promise.resolve(null);
let handle = null;
export function setJournalLoad(p) { wait = p.then((h) => { handle = h; return h; }); }
export async function logToday(mood) {
  await wait;
  if (!handle) { console.error('database not ready'); return; }
  const key = localDateKey(new Date());
  const rows = await sql.select(handle, 'SELECT id FROM mood_entries WHERE local_date = $1 ORDER BY created_at DESC LIMIT 1', [key]);
  if (rows.length) await sql.execute(handle, 'UPDATE mood_entries SET mood = $1 WHERE id = $2', [mood.value, rows[0].id]);
  else await sql.execute(handle, 'INSERT INTO mood_entries (mood, local_date) VALUES ($1, $2)', [mood.value, key]);
}
export async function repairDates() {}
export async function latestPerDay() {
  await wait;
  if (!handle) return [];
  return sql.select(handle, 'SELECT id, mood, note, local_date, created_at FROM mood_entries ORDER BY local_date DESC');
}
export function dayMap(rows) { const m = new Map(); for (const r of rows) if (!m.has(r.local_date)) m.set(r.local_date, r); return m; }
