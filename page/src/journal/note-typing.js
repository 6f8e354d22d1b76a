// When the note's text last changed, for a close by pointer and the end of the program to let the
// typing settle.
let lastInputAt = -Infinity;
const TYPING_QUIET_MS = 250;
const TYPING_WAIT_MOST_MS = 500;

/** Marks the note's text as changed now. */
export function noteTyped() {
  lastInputAt = performance.now();
}

/**
 * Resolves once the note has gone `quiet` ms without a keystroke, or after `most` ms at most; at
 * once when nobody is typing. Keys the user typed a moment ago may still be on their way to the
 * page, on a loaded machine or behind a quick click.
 */
export async function typingSettled(quiet = TYPING_QUIET_MS, most = TYPING_WAIT_MOST_MS) {
  const until = performance.now() + most;
  for (;;) {
    const wait = Math.min(lastInputAt + quiet, until) - performance.now();
    if (wait <= 0) return;
    await new Promise((resolve) => setTimeout(resolve, wait));
  }
}
