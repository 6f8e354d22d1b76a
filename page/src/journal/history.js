// The history container: the list view (today on top) or the grid view (a Monday-first
// calendar, oldest week on top), both over every day from today back to the oldest entry. The
// history refresh is the main page's one redraw; the rest of the page asks for it here.
//
// Each view keeps its elements between refreshes, keyed by day. A refresh compares every day's
// entry with what its row shows and rewrites only the rows whose drawing changed, adds the days
// that came into the range and removes those that left it; so after a key press the page's own
// work is the read, one pass over the day map and one row, however long the journal. Rows a view
// does not have yet (its first drawing) come in two steps: the rows in view at once, the rest
// built off the document a few milliseconds per task and then put in together, so that a press
// is answered while a long journal is still being filled in.
import { addPastDay, dayMap, latestPerDay, localDateKey, moodByValue } from './store.js';
import { dayOfKey, dayRange, mondayWeekday, oldestDayKey } from './days.js';
import { openNoteEditor } from './note-editor.js';
import { updateTodayStatus } from './today-status.js';
import { updateStreakBadge } from './streak.js';
import { currentViewMode } from './view-mode.js';
import { cellDateText, dateFormats, dayDateTexts } from './date-texts.js';
import './journal.css';

const WEEKDAYS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];
const SLICE_MS = 8;

// --- the refresh -------------------------------------------------------------------------------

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
  if (container) drawHistory(container, days, currentViewMode());
  updateTodayStatus(days);
  updateStreakBadge(days);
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
let range = { today: null, oldest: undefined, keys: null, ascending: null };

/** Draws the day map in the view of `mode` ("list" or "grid") into the history container. */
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
  }
  const view = mode === 'grid' ? views.grid : views.list;
  if (shown !== view) {
    shown?.hide();
    view.show();
    shown = view;
  }
  const todayKey = localDateKey(now);
  const oldest = oldestDayKey(days);
  if (range.today !== todayKey || range.oldest !== oldest) {
    const keys = dayRange(todayKey, oldest, now);
    range = { today: todayKey, oldest, keys, ascending: [...keys].reverse() };
  }
  view.draw({ days, todayKey, keys: view.ascending ? range.ascending : range.keys });
  container.scrollTop = 0;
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

/**
 * What the views share: the drawn days by key, the drawing against a target {days, todayKey,
 * keys in the order of the view's elements}, and the filling-in of missing days. `parent()` holds
 * the day elements; `make(key, formats)` builds a drawn day and `paint(day, formats)` brings its
 * element in line with its has/mood/noted/today; `beforeDraw(target)` readies what is not a day.
 */
function keyedView({ parent, make, paint, ascending, beforeDraw = () => {} }) {
  const drawn = new Map();
  const view = { ascending, target: null };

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

  function build(key, target, f) {
    const day = make(key, f);
    drawn.set(key, day);
    look(day, target);
    paint(day, f);
    return day.element;
  }

  // Adds the days from index `from` on at the end: the first slice at once, for the part in view;
  // the rest built off the document a slice per task, until the target is met or replaced by a
  // newer one, and put in in one step (one layout of the view, not one per slice).
  let pending = null;
  function flush() {
    if (pending) parent().append(pending);
    pending = null;
  }
  function fill(target, from) {
    const f = dateFormats();
    const started = performance.now();
    const first = pending === null;
    const fragment = pending ?? document.createDocumentFragment();
    let index = from;
    while (index < target.keys.length) {
      fragment.append(build(target.keys[index], target, f));
      index += 1;
      if (index % 32 === 0 && performance.now() - started > SLICE_MS) break;
    }
    if (first) parent().append(fragment);
    else pending = fragment;
    if (index >= target.keys.length) {
      flush();
      return;
    }
    pending ??= document.createDocumentFragment();
    setTimeout(() => {
      if (view.target === target) fill(target, index);
    }, 0);
  }
  view.flush = flush;

  view.draw = (target) => {
    view.target = target;
    const { keys } = target;
    const first = ascending ? keys[0] : keys[keys.length - 1];
    const last = ascending ? keys[keys.length - 1] : keys[0];
    flush();
    beforeDraw(target);
    const f = dateFormats();
    // Days that left the range: the clock went back, or the oldest entry is gone.
    for (const [key, day] of drawn) {
      if (key < first || key > last) {
        day.element.remove();
        drawn.delete(key);
      }
    }
    let head = -1;
    let tail = -1;
    keys.forEach((key, index) => {
      const day = drawn.get(key);
      if (!day) return;
      if (head < 0) head = index;
      tail = index;
      if (look(day, target)) paint(day, f);
    });
    if (head < 0) {
      fill(target, 0);
      return;
    }
    // New days before the drawn ones (a new today in the list, older days in the grid) go in at
    // once, those after them in slices.
    if (head > 0) {
      const fragment = document.createDocumentFragment();
      for (let index = 0; index < head; index += 1) fragment.append(build(keys[index], target, f));
      parent().insertBefore(fragment, drawn.get(keys[head]).element);
    }
    if (tail < keys.length - 1) fill(target, tail + 1);
  };
  view.firstElement = (target) => {
    const key = target.keys.find((k) => drawn.has(k));
    return key === undefined ? null : drawn.get(key).element;
  };
  return view;
}

function listView() {
  let stash = null; // the rows while the grid is shown
  const view = keyedView({
    parent: () => container,
    ascending: false,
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
    if (stash) container.append(stash);
    stash = null;
  };
  view.hide = () => {
    view.target = null;
    view.flush();
    const rows = document.createRange();
    rows.selectNodeContents(container);
    stash = rows.extractContents();
  };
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
  const pads = [];
  let view = null;
  view = keyedView({
    parent: () => grid,
    ascending: true,
    // The first week is filled at its front up to the oldest day's weekday.
    beforeDraw(target) {
      const wanted = mondayWeekday(dayOfKey(target.keys[0]));
      while (pads.length > wanted) pads.pop().remove();
      while (pads.length < wanted) {
        const pad = document.createElement('div');
        pad.className = 'grid-cell pad';
        grid.insertBefore(pad, pads[0] ?? view.firstElement(target) ?? null);
        pads.push(pad);
      }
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
    view.target = null;
    view.flush();
    grid.remove();
  };
  return view;
}
