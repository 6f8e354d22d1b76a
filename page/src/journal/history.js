// The history container: the list view (today on top) or the grid view (a Monday-first
// calendar, oldest week on top), both over every day from today back to the oldest entry. The
// history refresh is the main page's one redraw.
import { addPastDay, dayMap, latestPerDay, localDateKey, moodByValue } from './store.js';
import { dayList, dayOfKey, gridWeeks } from './days.js';
import { openNoteEditor } from './note-editor.js';
import { updateTodayStatus } from './today-status.js';
import { updateStreakBadge } from './streak.js';
import { currentViewMode } from './view-mode.js';
import './journal.css';

const WEEKDAYS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];

// Date texts in the default locale, each style's formatter made once, on first use:
// toLocaleDateString builds a new formatter on every call, which on a journal of years costs
// seconds per redraw.
function dateText(options) {
  let formatter;
  return (date) => (formatter ??= new Intl.DateTimeFormat(undefined, options)).format(date);
}
const weekdayText = dateText({ weekday: 'short' });
const monthDayText = dateText({ month: 'short', day: 'numeric' });
const cellDateText = dateText({ day: '2-digit', month: 'short' });

/** Reads the latest entry of every day once and redraws the view, the status line and badge. */
export async function refreshHistory() {
  let rows;
  try {
    rows = await latestPerDay();
  } catch (error) {
    console.error('failed to fetch mood history', error);
    return;
  }
  const days = dayMap(rows);
  const container = document.getElementById('history');
  if (container) {
    if (currentViewMode() === 'grid') drawGridView(container, days);
    else drawListView(container, days);
  }
  updateTodayStatus(days);
  updateStreakBadge(days);
}

/** The weekday and month-day texts of a list row, in the default locale. */
export function dayDateTexts(key, date, todayKey = localDateKey(new Date())) {
  const weekday = weekdayText(date);
  const monthDay = monthDayText(date);
  return { weekday, monthDay: key === todayKey ? `${monthDay} ·` : monthDay };
}

// Opens the editor on the day's entry, or first stores "Okay" for a day without one.
async function openDay(key, entry) {
  const date = dayOfKey(key);
  if (entry) {
    openNoteEditor(entry, date);
    return;
  }
  let added;
  try {
    added = await addPastDay(key);
  } catch {
    return; // the views stay as they are
  }
  if (added) openNoteEditor(added, date);
}

function span(className, text = '') {
  const element = document.createElement('span');
  element.className = className;
  element.textContent = text;
  return element;
}

export function drawListView(container, days) {
  container.replaceChildren();
  container.classList.remove('grid-mode');
  const now = new Date();
  const todayKey = localDateKey(now);
  const rows = document.createDocumentFragment();
  for (const key of dayList(days, now)) {
    const entry = days.get(key);
    const mood = entry ? moodByValue(entry.mood) : undefined;
    const row = document.createElement('div');
    row.className = entry ? 'day has-entry' : 'day empty';
    if (mood) row.style.setProperty('--accent', mood.color);
    const { weekday, monthDay } = dayDateTexts(key, dayOfKey(key), todayKey);
    const date = span('day-date');
    date.append(span('day-date-name', weekday), span('day-date-num', monthDay));
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'day-notes-btn';
    if (!entry) {
      button.textContent = 'ADD MOOD';
      button.setAttribute('aria-label', 'Add mood');
    } else if (typeof entry.note === 'string' && entry.note !== '') {
      button.textContent = 'NOTES';
      button.setAttribute('aria-label', 'View note');
    } else {
      button.textContent = 'ADD NOTES';
      button.setAttribute('aria-label', 'Add note');
    }
    button.addEventListener('click', () => openDay(key, entry));
    row.append(date, span('day-emoji', mood?.emoji), span('day-label', mood?.label), button);
    rows.append(row);
  }
  container.append(rows);
  container.scrollTop = 0;
}

export function drawGridView(container, days) {
  container.replaceChildren();
  container.classList.add('grid-mode');
  const now = new Date();
  const todayKey = localDateKey(now);
  const grid = document.createElement('div');
  grid.className = 'history-grid';
  for (const name of WEEKDAYS) {
    const header = document.createElement('div');
    header.className = 'grid-header';
    header.textContent = name;
    grid.append(header);
  }
  for (const week of gridWeeks(days, now)) {
    for (const cell of week) {
      const element = document.createElement('div');
      element.className = 'grid-cell';
      if (cell.pad) {
        element.classList.add('pad');
        grid.append(element);
        continue;
      }
      if (cell.key === todayKey) element.classList.add('today');
      if (cell.entry) element.classList.add('has-entry');
      const mood = cell.entry ? moodByValue(cell.entry.mood) : undefined;
      if (mood) element.style.setProperty('--accent', mood.color);
      const label = cellDateText(cell.date);
      element.append(span('grid-cell-emoji', mood?.emoji), span('grid-cell-date', label));
      element.addEventListener('click', () => openDay(cell.key, cell.entry));
      grid.append(element);
    }
  }
  container.append(grid);
  container.scrollTop = 0;
}
