// The history container: the list view (today on top) or the grid view (a Monday-first
// calendar, oldest week on top), both over every day from today back to the oldest entry. The
// history refresh is the main page's one redraw; the rest of the page asks for it here.
//
// Each view is a windowed list (windowed-list.js): it draws only the days in and near the part
// of the container in view, between two spacers that give it the scroll height of every day, and
// keeps its drawn days by key: a refresh rewrites only the rows whose drawing changed. So after a
// key press the page's own work is the read, one pass over the day map and a few dozen rows,
// however long the journal; scrolling brings in the rows that come into view.
import { MOOD_SCALE, addPastDay, daysLatestValues, hasJournal, latestPerDayValues, localDateKey, moodByValue, newestId } from './store.js';
import { latestDayMap, withDayRow } from './latest-days.js';
import { daySlots, dayOfKey } from './days.js';
import { openNoteEditor } from './note-editor.js';
import { updateTodayStatus } from './today-status.js';
import { updateStreakBadge } from './streak.js';
import { currentViewMode } from './state.js';
import { cellDateText, dateFormats, dayDateTexts } from './date-texts.js';
import { windowedList } from './windowed-list.js';
import './journal.css';

const WEEKDAYS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];

// --- the refresh -------------------------------------------------------------------------------

const FRAME_WAIT_MS = 1000; // how long a refresh waits for a frame that does not come
// One refresh after another: each draws onto what the one before it drew, and the newest
// journal is the one drawn last.
let refreshes = Promise.resolve();
let drawn = null; // {days, todayKey} of the last drawing
let newest = null; // the journal's newest id beside the rows last drawn

/**
 * Reads the latest entry of every day once and redraws the view, the status line and badge.
 * `logged`, the mood a key press has just stored as today's, is today's entry already: the
 * status line shows it at once, and the read begins once the frame that shows it is made. After
 * a press only today's row is read and put in place of the one held: the rest is as it was.
 */
export function refreshHistory(logged) {
  const pressed = MOOD_SCALE.includes(logged) && hasJournal();
  if (pressed) updateTodayStatus(new Map([[localDateKey(new Date()), { mood: logged.value }]]));
  const run = refreshes.then(async () => {
    // The press's own frame (the pressed key, the flash, this line) is made first: the read's
    // answer and the redraw, run before it, held that frame back by their own time.
    if (pressed) await afterNextFrame();
    let rows;
    try {
      rows = pressed ? await pressedDayRows() : null;
      if (!rows) [rows, newest] = await Promise.all([latestPerDayValues(), newestId()]);
    } catch (error) {
      console.error('failed to fetch mood history', error);
      return;
    }
    draw(latestDayMap(rows));
  });
  refreshes = run.catch(() => {});
  return run;
}

// The read after a press, from today's row alone; null when only a whole read will do: nothing
// drawn yet, the date changed since the last drawing (midnight, another time zone), or a row came
// besides the press's own (another program's; two first presses of a day at once).
async function pressedDayRows() {
  const key = localDateKey(new Date());
  if (drawn?.todayKey !== key || newest === null) return null;
  const [row, now] = await daysLatestValues(key);
  if (row === null || (now !== newest && now !== row[0])) return null;
  newest = now;
  return withDayRow(key, row);
}

/** Draws the days drawn last in the view mode now chosen, without reading the journal. */
export function redrawHistory() {
  // A drawing still to come uses the mode chosen now.
  // The days, and so the status line and the streak, are as they were.
  const run = refreshes.then(() => {
    const container = document.getElementById('history');
    if (drawn && container) drawHistory(container, drawn.days, currentViewMode());
  });
  refreshes = run.catch(() => {});
  return run;
}

function draw(days) {
  const container = document.getElementById('history');
  const todayKey = container ? drawHistory(container, days, currentViewMode()) : localDateKey(new Date());
  drawn = { days, todayKey };
  updateTodayStatus(days);
  updateStreakBadge(days);
}

// Settles once the next frame has been made: a task queued from the frame's callback runs after
// that frame's drawing. A page that is not drawn (its window hidden) makes no frames; after a
// while the refresh goes on without one.
function afterNextFrame() {
  return new Promise((resolve) => {
    const fallback = setTimeout(resolve, FRAME_WAIT_MS);
    requestAnimationFrame(() => {
      clearTimeout(fallback);
      setTimeout(resolve, 0);
    });
  });
}

// Opens the editor on the day's entry, or first stores "Okay" for a day without one; its closing
// redraws.
async function openDay(key, entry) {
  const date = dayOfKey(key);
  if (entry) {
    openNoteEditor(entry, date, refreshHistory);
    return;
  }
  let added;
  try {
    added = await addPastDay(key);
  } catch {
    return; // the views stay as they are
  }
  if (added) openNoteEditor(added, date, refreshHistory);
}

// --- the views ---------------------------------------------------------------------------------

// A drawn day: {key, element, entry, has, mood, noted, today, parts…}. `entry` is what a click
// opens; has/mood/noted/today are what the element shows.
const clickable = new WeakMap(); // row button or grid cell -> its drawn day
let shown = null; // the view in the container
let container = null;
const views = { list: null, grid: null };

/** Draws the day map in the view of `mode` ("list" or "grid") into the history container; answers today's key. */
export function drawHistory(target, days, mode, now = new Date()) {
  if (container !== target) {
    container = target;
    views.list = listView();
    views.grid = gridView();
    shown = null;
    container.addEventListener('click', (event) => {
      for (let element = event.target; element && element !== container; element = element.parentElement) {
        const day = clickable.get(element);
        if (day) {
          openDay(day.key, day.entry);
          return;
        }
      }
    });
    // Scrolling, and the panel coming out of its collapsed state, move the part in view.
    container.addEventListener('scroll', () => shown?.follow(), { passive: true });
    if (typeof ResizeObserver === 'function') new ResizeObserver(() => shown?.follow()).observe(container);
  }
  const view = mode === 'grid' ? views.grid : views.list;
  if (shown !== view) {
    shown?.hide();
    view.show();
    shown = view;
  }
  const slots = daySlots(days, view.mode, now);
  container.scrollTop = 0;
  view.draw({ days, todayKey: slots.todayKey, slots });
  return slots.todayKey;
}

function span(className, text = '') {
  const element = document.createElement('span');
  element.className = className;
  element.textContent = text;
  return element;
}

function setAccent(element, mood) {
  if (mood) element.style.setProperty('--accent', mood.color);
  else element.removeAttribute('style');
}

// Brings a drawn day's has/mood/noted/today in line with the drawing; true when they changed.
function look(day, target) {
  const entry = target.days.get(day.key);
  day.entry = entry;
  const has = entry !== undefined;
  const mood = has ? moodByValue(entry.mood) : undefined;
  const noted = has && typeof entry.note === 'string' && entry.note !== '';
  const today = day.key === target.todayKey;
  if (day.has === has && day.mood === mood && day.noted === noted && day.today === today) return false;
  Object.assign(day, { has, mood, noted, today });
  return true;
}

function listView() {
  const view = windowedList({
    mode: 'list',
    scroller: () => container,
    look,
    formats: dateFormats,
    parent: () => container,
    make(key) {
      const element = document.createElement('div');
      const name = span('day-date-name');
      const num = span('day-date-num');
      const date = span('day-date');
      date.append(name, num);
      const emoji = span('day-emoji');
      const label = span('day-label');
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'day-notes-btn';
      element.append(date, emoji, label, button);
      const day = { key, element, name, num, emoji, label, button, entry: undefined, today: null };
      clickable.set(button, day);
      return day;
    },
    paint(day, f) {
      const { element, button, has, mood, noted } = day;
      element.className = has ? 'day has-entry' : 'day empty';
      setAccent(element, mood);
      if (day.datedToday !== day.today) {
        const { weekday, monthDay } = dayDateTexts(day.key, dayOfKey(day.key), day.today ? day.key : null, f);
        day.name.textContent = weekday;
        day.num.textContent = monthDay;
        day.datedToday = day.today;
      }
      day.emoji.textContent = mood?.emoji ?? '';
      day.label.textContent = mood?.label ?? '';
      if (!has) {
        button.textContent = 'ADD MOOD';
        button.setAttribute('aria-label', 'Add mood');
      } else if (noted) {
        button.textContent = 'NOTES';
        button.setAttribute('aria-label', 'View note');
      } else {
        button.textContent = 'ADD NOTES';
        button.setAttribute('aria-label', 'Add note');
      }
    },
  });
  view.show = () => {
    container.classList.remove('grid-mode');
    container.replaceChildren();
  };
  view.hide = () => view.clear();
  return view;
}

function gridView() {
  const grid = document.createElement('div');
  grid.className = 'history-grid';
  for (const name of WEEKDAYS) {
    const header = document.createElement('div');
    header.className = 'grid-header';
    header.textContent = name;
    grid.append(header);
  }
  const lastHeader = grid.lastChild;
  const pads = [];
  const view = windowedList({
    mode: 'grid',
    scroller: () => container,
    look,
    formats: dateFormats,
    parent: () => grid,
    head: () => lastHeader,
    pad(index) {
      while (pads.length <= index) {
        const element = document.createElement('div');
        element.className = 'grid-cell pad';
        pads.push(element);
      }
      return pads[index];
    },
    make(key, f) {
      const element = document.createElement('div');
      const emoji = span('grid-cell-emoji');
      element.append(emoji, span('grid-cell-date', cellDateText(dayOfKey(key), f)));
      const day = { key, element, emoji, entry: undefined };
      clickable.set(element, day);
      return day;
    },
    paint(day) {
      const { element, has, mood, today } = day;
      element.className = `grid-cell${today ? ' today' : ''}${has ? ' has-entry' : ''}`;
      setAccent(element, mood);
      day.emoji.textContent = mood?.emoji ?? '';
    },
  });
  view.show = () => {
    container.replaceChildren(grid);
    container.classList.add('grid-mode');
  };
  view.hide = () => {
    view.clear();
    for (let node = lastHeader.nextSibling; node; node = lastHeader.nextSibling) node.remove();
    grid.remove();
  };
  return view;
}
