// The drawn items of a windowed list, kept by key from one drawing to the next, so that a drawing
// builds only the items new to it and repaints only those whose look changed.
import { slotKey } from './days.js';

/**
 * `make(key, formats)` builds an item {key, element, …}; `look(item, target)` brings what it shows
 * in line with the drawing and answers whether that changed; `paint(item, formats)` then brings its
 * element in line; `pad(index)` is the padding element of a slot. Every element handed out is
 * added to `owned`.
 */
export function keptItems({ make, look, paint, pad, owned }) {
  const drawn = new Map();

  function itemOf(key, target, f) {
    let item = drawn.get(key);
    const made = !item;
    if (made) {
      item = make(key, f);
      owned.add(item.element);
      drawn.set(key, item);
    }
    if (look(item, target) || made) paint(item, f);
    return item;
  }

  return {
    // The elements of slots [start, end) of `target.slots`, in order; the items of keys outside
    // them are let go.
    elements(target, start, end, f) {
      const elements = [];
      const keep = new Set();
      for (let slot = start; slot < end; slot += 1) {
        const key = slotKey(target.slots, slot);
        if (key === null) {
          const element = pad(slot);
          owned.add(element);
          elements.push(element);
          continue;
        }
        keep.add(key);
        elements.push(itemOf(key, target, f).element);
      }
      for (const key of drawn.keys()) if (!keep.has(key)) drawn.delete(key);
      return elements;
    },
    clear: () => drawn.clear(),
  };
}
