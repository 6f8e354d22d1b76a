// A windowed list: of a long run of items in lines, only the lines in and near the part of the
// scrolling box in view are in the document, between two spacers that stand for the lines before
// and after them, so the scroll height is that of every line and the cost of a drawing does not
// grow with the number of items. The history's list and grid are two such lists.
import { keptItems } from './kept-items.js';
import { measureLines } from './line-measure.js';
import { orderNodes } from './node-order.js';

// Lines (list rows, grid weeks) drawn beyond each edge of the part in view, so that scrolling and
// keyboard focus find the next ones already there.
const OVERSCAN = 10;
// The line pitch assumed until a drawn line can be measured (the panel collapsed at start).
const GUESSED_PITCH = 41;

function spacer(owned) {
  const element = document.createElement('div');
  element.className = 'history-spacer';
  element.setAttribute('aria-hidden', 'true');
  owned.add(element);
  return element;
}

function setHeight(element, lineCount, pitch, gap) {
  const height = `${Math.max(0, lineCount * (pitch ?? GUESSED_PITCH) - gap)}px`;
  if (element.style.height !== height) element.style.height = height;
}

// Keeps the drawn lines [from, to) around those in view [first, last): moved only when the view
// comes within half the overscan of an end of what is drawn; `exact`, they become the lines in
// view and the overscan on each side, so that a drawing depends only on where the view is, not
// on how it got there. Answers the lines to draw, or null when what is drawn stays as it is
// (`resized`: the spacers were sized with another pitch, so it never does).
function linesToDraw({ from, to, lines }, { first, last }, exact, resized) {
  const margin = OVERSCAN / 2;
  const covered = from <= Math.max(0, first - margin) && to >= Math.min(lines, last + margin);
  const wantFrom = Math.max(0, first - OVERSCAN);
  const wantTo = Math.min(lines, last + OVERSCAN);
  if (!resized && (exact ? from === wantFrom && to === wantTo : covered)) return null;
  return exact || !covered ? [wantFrom, wantTo] : [from, to];
}

// The first node after the head: where the list's slots (or the top spacer) begin.
function afterHead(list) {
  const first = list.head();
  return first ? first.nextSibling : list.parent().firstChild;
}

// Puts the slots of the drawn lines [from, to) between the spacers (each spacer only when it
// stands for at least one line), leaving in place what is already there.
function place(list, target) {
  const { lines, from, to, pitch, gap, topSpacer, bottomSpacer } = list;
  const { perLine, lead, keys } = target.slots;
  const end = Math.min(to * perLine, lead + keys.length);
  const slots = list.items.elements(target, from * perLine, end, list.formats());
  list.placedPitch = pitch;
  if (from > 0) setHeight(topSpacer, from, pitch, gap);
  if (to < lines) setHeight(bottomSpacer, lines - to, pitch, gap);
  const wanted = [...(from > 0 ? [topSpacer] : []), ...slots];
  if (to < lines) wanted.push(bottomSpacer);
  orderNodes(list.parent(), () => afterHead(list), wanted, list.owned);
}

// Measures the drawn lines, keeping their pitch and gap, and answers the lines in view
// {first, last}, or null when the container is not laid out (the panel collapsed).
function inView(list, perLine) {
  const container = list.scroller();
  if (container.clientHeight === 0) return null;
  const { from, lines, topSpacer, bottomSpacer } = list;
  const start = from > 0 ? topSpacer.nextSibling : afterHead(list);
  if (!start || start === bottomSpacer) return null;
  const box = list.parent();
  const seen = measureLines({ container, box, start, end: bottomSpacer, from, lines, perLine });
  if (seen) ({ pitch: list.pitch, gap: list.gap } = seen);
  return seen;
}

// Measures the lines in view and draws those around them, where linesToDraw moves them.
function follow(list, target, exact) {
  const seen = inView(list, target.slots.perLine);
  if (!seen) return;
  if (exact && list.from === 0) list.topTo = seen.last + OVERSCAN;
  const next = linesToDraw(list, seen, exact, list.pitch !== list.placedPitch);
  if (!next) return;
  [list.from, list.to] = next;
  place(list, target);
}

/**
 * A list over the slots of each drawing's `target.slots` ({lines, perLine, lead, keys}, as
 * daySlots gives them for `mode`): lines of `perLine` slots, the first `lead` of them padding.
 * Drawn items are kept by key between drawings, and a drawing repaints only those whose look
 * changed.
 *
 * `scroller()` is the scrolling box and `parent()` holds the slots after `head` (a node or
 * null). `make(key, formats)` builds a drawn item {key, element, …}; `look(item, target)` brings
 * what the item shows in line with the drawing and answers whether that changed; `paint(item,
 * formats)` then brings its element in line; `pad(index)` is the padding element of a slot.
 * `formats()` is asked once per placing and handed to make and paint.
 */
export function windowedList({
  mode,
  scroller,
  parent,
  head = () => null,
  make,
  look,
  paint,
  pad,
  formats = () => null,
}) {
  const owned = new WeakSet(); // what the view put in; anything else in the parent is left alone
  // What the steps below share: the caller's hooks, the drawn items and spacers, the lines.
  const list = {
    scroller,
    parent,
    head,
    formats,
    owned,
    items: keptItems({ make, look, paint, pad, owned }),
    topSpacer: spacer(owned),
    bottomSpacer: spacer(owned),
    lines: 0,
    from: 0, // the drawn lines: [from, to)
    to: 0,
    pitch: null, // line height plus the gap between lines, once measured
    placedPitch: null, // the pitch the spacers were sized with
    gap: 4,
    topTo: null, // the lines drawn when the view is at the top, once measured
  };
  const view = { mode, target: null };

  view.follow = (exact = false) => {
    if (view.target) follow(list, view.target, exact);
  };

  // A drawing starts at the top (the refresh scrolls there) with the lines found there last time.
  view.draw = (target) => {
    view.target = target;
    list.lines = target.slots.lines;
    list.from = 0;
    list.to = Math.min(list.lines, list.topTo ?? 3 * OVERSCAN);
    place(list, target);
    view.follow(true);
  };

  // The view out of the document keeps nothing: it is drawn again when it is shown.
  view.clear = () => {
    view.target = null;
    list.items.clear();
    list.from = 0;
    list.to = 0;
  };
  return view;
}
