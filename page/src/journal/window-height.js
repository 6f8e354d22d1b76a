// The main window's size rule. The card is drawn edge to edge, so the window's size is the
// card's: always 350 wide, tall enough for the panel when it is open, plus room for the update
// banner while one shows.
import { currentWindow } from '../host.js';

export const WINDOW_WIDTH = 350;
export const HEIGHT_OPEN = 330;
export const HEIGHT_COLLAPSED = 140;
export const BANNER_EXTRA = 36;

/** The height for a panel state, with the banner's extra room when asked for. */
export function heightFor(collapsed, withBanner = false) {
  return (collapsed ? HEIGHT_COLLAPSED : HEIGHT_OPEN) + (withBanner ? BANNER_EXTRA : 0);
}

/** The window height for the panel as it is now, without the banner's extra room. */
export function windowHeight() {
  const panel = document.getElementById('history-panel');
  return heightFor(panel?.classList.contains('collapsed') ?? false);
}

/** Asks for a 350 x height window; the only way the page changes its window's size. */
export async function resizeWindow(height) {
  try {
    await currentWindow.setSize(WINDOW_WIDTH, height);
  } catch (error) {
    console.error('failed to resize window', error);
  }
}
