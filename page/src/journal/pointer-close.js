/**
 * A click on the dimmed `overlay` itself runs `close`; a selection dragged out of the text, or a
 * press beside the box released inside it, is no such click, although its click lands on the
 * overlay. No press on the overlay takes the keyboard focus from `textarea`.
 */
export function closeOnClickBeside(overlay, textarea, close) {
  let pressedBeside = false;
  let releasedBeside = false;
  overlay.addEventListener('mousedown', (event) => {
    pressedBeside = event.target === overlay;
    // A press anywhere but in the text leaves the keyboard focus there: keys typed just before it
    // may reach the page after it (the web view sends pointer and keys on separate ways), and they
    // belong to the note, not to the button pressed.
    if (event.target !== textarea) event.preventDefault();
  });
  overlay.addEventListener('mouseup', (event) => {
    releasedBeside = event.target === overlay;
  });
  overlay.addEventListener('click', (event) => {
    const beside = event.target === overlay && pressedBeside && releasedBeside;
    pressedBeside = releasedBeside = false;
    if (beside) close();
  });
}
