// Where a windowed list's lines are, measured on the lines drawn.

// The shortest drawn line sets the pitch, so that the lines drawn from the one in view on always
// cover the view, even in a locale whose dates wrap on some rows. A line of several slots is
// measured on its first.
function shortestLine(start, end, perLine) {
  let height = Infinity;
  for (let node = start; node && node !== end; node = node.nextSibling) {
    height = Math.min(height, node.getBoundingClientRect().height);
    if (perLine > 1) break;
  }
  return height;
}

/**
 * Measures the drawn nodes from `start` up to `end` (the first of them line `from` of `lines`)
 * in the scrolling `container`, whose lines are laid out in `box`. Answers the pitch (a line's
 * height plus the gap between lines), the gap and the lines in view [first, last); null when the
 * drawn lines have no height.
 */
export function measureLines({ container, box, start, end, from, lines, perLine }) {
  const height = shortestLine(start, end, perLine);
  if (!(height > 0)) return null;
  const gap = parseFloat(getComputedStyle(box).rowGap) || 0;
  const pitch = height + gap;
  const frame = container.getBoundingClientRect();
  const top = start.getBoundingClientRect().top - frame.top - container.clientTop + container.scrollTop;
  const origin = top - from * pitch; // where line 0 begins, in the container's scrolled content
  const first = Math.floor((container.scrollTop - origin) / pitch);
  const last = Math.ceil((container.scrollTop + container.clientHeight - origin) / pitch);
  return { pitch, gap, first: Math.max(0, first), last: Math.min(lines, Math.max(0, last)) };
}
