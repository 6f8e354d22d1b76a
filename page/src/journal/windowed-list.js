// A windowed list: of a long run of items in lines, only the lines in and near the part of the
// scrolling box in view are in the document, between two spacers that stand for the lines before
// and after them, so the scroll height is that of every line and the cost of a drawing does not
// grow with the number of items. The history's list and grid are two such lists.
import { slotKey } from './days.js';

// Lines (list rows, grid weeks) drawn beyond each edge of the part in view, so that scrolling and
// keyboard focus find the next ones already there.
const OVERSCAN = 10;
// The line pitch assumed until a drawn line can be measured (the panel collapsed at start).
const GUESSED_PITCH = 41;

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
    const f = formats();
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
      let item = drawn.get(key);
      if (!item) {
        item = make(key, f);
        owned.add(item.element);
        drawn.set(key, item);
        look(item, target);
        paint(item, f);
      } else if (look(item, target)) paint(item, f);
      keep.add(key);
      wanted.push(item.element);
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
    const container = scroller();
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
