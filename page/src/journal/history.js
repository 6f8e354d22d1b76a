// The history container: the list view (today on top) or the grid view (a Monday-first
// calendar, oldest week on top), both over every day from today back to the oldest entry. The
// history refresh is the main page's one redraw; the rest of the page asks for it here.
//
// Each view draws only the days in and near the part of the container in view, between two
// spacers that give it the scroll height of every day, and keeps its drawn days by key: a refresh
// rewrites only the rows whose drawing changed. So after a key press the page's own work is the
// read, one pass over the day map and a few dozen rows, however long the journal; scrolling
// brings in the rows that come into view.
import { MOOD_SCALE, addPastDay, hasJournal, latestPerDayValues, localDateKey, moodByValue } from './store.js';
import { latestDayMap } from './latest-days.js';
import { daySlots, dayOfKey, slotKey } from './days.js';
import { openNoteEditor } from './note-editor.js';
import { updateTodayStatus } from './today-status.js';
import { updateStreakBadge } from './streak.js';
import { currentViewMode } from './view-mode.js';
import { cellDateText, dateFormats, dayDateTexts } from './date-texts.js';
import './journal.css';

const WEEKDAYS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];

// --- the refresh -------------------------------------------------------------------------------

let refreshesStarted = 0;
let refreshDrawn = 0;

/**
 * Reads the latest entry of every day once and redraws the view, the status line and badge.
 * `logged`, the mood a key press has just stored as today's, is today's entry already: the
 * status line shows it at once, before the read.
 */
export async function refreshHistory(logged) {
  if (MOOD_SCALE.includes(logged) && hasJournal()) {
    updateTodayStatus(new Map([[localDateKey(new Date()), { mood: logged.value }]]));
  }
  const refresh = ++refreshesStarted;
  let rows;
  try {
    rows = await latestPerDayValues();
  } catch (error) {
    console.error('failed to fetch mood history', error);
    return;
  }
  // Reads may finish out of order: one begun before the drawn one would show an older journal.
  if (refresh < refreshDrawn) return;
  refreshDrawn = refresh;
  const days = latestDayMap(rows);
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

// Lines (list rows, grid weeks) drawn beyond each edge of the part in view, so that scrolling and
// keyboard focus find the next ones already there.
const OVERSCAN = 10;
// The line pitch assumed until a drawn line can be measured (the panel collapsed at start).
const GUESSED_PITCH = 41;

/**
 * What the views share. A view's days sit in the slots that daySlots gives for its `mode`: lines
 * of `perLine` slots, the first `lead` of them padding (the grid's first week). Only the lines in
 * and near the part of the container in view are in the document, between two spacers that
 * stand for the lines before and after them, so the scroll height is that of every line and the
 * cost of a drawing does not grow with the journal. Drawn days are kept by key between drawings,
 * and a drawing rewrites only those whose look changed (entry, mood, note, today).
 *
 * `parent()` holds the slots after `head` (a node or null); `make(key, formats)` builds a drawn
 * day and `paint(day, formats)` brings its element in line with its has/mood/noted/today;
 * `pad(index)` is the padding element of a slot.
 */
function windowedView({ mode, parent, head = () => null, make, paint, pad }) {
  const drawn = new Map();
  const owned = new WeakSet(); // what the view put in; anything else in the parent is left alone
  const topSpacer = spacer();
  const bottomSpacer = spacer();
  const view = { mode, target: null };
  let lines = 0;
  let from = 0; // the drawn lines: [from, to)
  let to = 0;
  let pitch = null; // line height plus the gap between lines, once measured
  let placedPitch = null; // the pitch the spacers were sized with
  let topTo = null; // the lines drawn when the view is at the top, once measured
  let gap = 4;

  function spacer() {
    const element = document.createElement('div');
    element.className = 'history-spacer';
    element.setAttribute('aria-hidden', 'true');
    owned.add(element);
    return element;
  }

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

  // The first node after the head: where the view's slots (or the top spacer) begin.
  function afterHead() {
    const first = head();
    return first ? first.nextSibling : parent().firstChild;
  }

  function setHeight(element, lineCount) {
    const height = `${Math.max(0, lineCount * (pitch ?? GUESSED_PITCH) - gap)}px`;
    if (element.style.height !== height) element.style.height = height;
  }

  // Puts the slots of lines [from, to) between the spacers (each spacer only when it stands for
  // at least one line), leaving in place what is already there.
  function place(target) {
    const f = dateFormats();
    const { slots } = target;
    const end = Math.min(to * slots.perLine, slots.lead + slots.keys.length);
    const wanted = [];
    if (from > 0) wanted.push(topSpacer);
    const keep = new Set();
    for (let slot = from * slots.perLine; slot < end; slot += 1) {
      const key = slotKey(slots, slot);
      if (key === null) {
        const element = pad(slot);
        owned.add(element);
        wanted.push(element);
        continue;
      }
      let day = drawn.get(key);
      if (!day) {
        day = make(key, f);
        owned.add(day.element);
        drawn.set(key, day);
        look(day, target);
        paint(day, f);
      } else if (look(day, target)) paint(day, f);
      keep.add(key);
      wanted.push(day.element);
    }
    if (to < lines) wanted.push(bottomSpacer);
    for (const key of drawn.keys()) if (!keep.has(key)) drawn.delete(key);
    placedPitch = pitch;
    if (from > 0) setHeight(topSpacer, from);
    if (to < lines) setHeight(bottomSpacer, lines - to);

    const box = parent();
    const stays = new Set(wanted);
    for (let node = afterHead(); node; ) {
      const next = node.nextSibling;
      if (owned.has(node) && !stays.has(node)) node.remove();
      node = next;
    }
    let cursor = afterHead();
    for (const element of wanted) {
      if (cursor === element) cursor = cursor.nextSibling;
      else box.insertBefore(element, cursor);
    }
  }

  // Measures a drawn line and answers the lines in view [first, last), or null when the
  // container is not laid out (the panel collapsed).
  function inView() {
    if (container.clientHeight === 0) return null;
    const start = from > 0 ? topSpacer.nextSibling : afterHead();
    if (!start || start === bottomSpacer) return null;
    // The shortest drawn line sets the pitch, so that the lines drawn from the one in view on
    // always cover the view, even in a locale whose dates wrap on some rows.
    let height = Infinity;
    for (let node = start; node && node !== bottomSpacer; node = node.nextSibling) {
      height = Math.min(height, node.getBoundingClientRect().height);
      if (view.target.slots.perLine > 1) break;
    }
    if (!(height > 0)) return null;
    gap = parseFloat(getComputedStyle(parent()).rowGap) || 0;
    pitch = height + gap;
    const box = container.getBoundingClientRect();
    const top = start.getBoundingClientRect().top - box.top - container.clientTop + container.scrollTop;
    const origin = top - from * pitch; // where line 0 begins, in the container's scrolled content
    const first = Math.floor((container.scrollTop - origin) / pitch);
    const last = Math.ceil((container.scrollTop + container.clientHeight - origin) / pitch);
    return [Math.max(0, first), Math.min(lines, Math.max(0, last))];
  }

  // Keeps the drawn lines around those in view: moved only when the view comes within half the
  // overscan of an end of what is drawn; `exact`, they become the lines in view and the overscan
  // on each side, so that a drawing depends only on where the view is, not on how it got there.
  view.follow = (exact = false) => {
    if (!view.target) return;
    const seen = inView();
    if (!seen) return;
    const [first, last] = seen;
    const margin = OVERSCAN / 2;
    const covered = from <= Math.max(0, first - margin) && to >= Math.min(lines, last + margin);
    const wantFrom = Math.max(0, first - OVERSCAN);
    const wantTo = Math.min(lines, last + OVERSCAN);
    if (exact && from === 0) topTo = last + OVERSCAN;
    if (pitch === placedPitch && (exact ? from === wantFrom && to === wantTo : covered)) return;
    if (exact || !covered) {
      from = wantFrom;
      to = wantTo;
    }
    place(view.target);
  };

  // A drawing starts at the top (the refresh scrolls there) with the lines found there last time.
  view.draw = (target) => {
    view.target = target;
    lines = target.slots.lines;
    from = 0;
    to = Math.min(lines, topTo ?? 3 * OVERSCAN);
    place(target);
    view.follow(true);
  };

  // The view out of the document keeps nothing: it is drawn again when it is shown.
  view.clear = () => {
    view.target = null;
    drawn.clear();
    from = 0;
    to = 0;
  };
  return view;
}

function listView() {
  const view = windowedView({
    mode: 'list',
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
  const view = windowedView({
    mode: 'grid',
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
