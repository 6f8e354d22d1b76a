import { currentWindow } from '../host.js';
import { WINDOW_WIDTH } from './window-height.js';

export { bannerFlag, setBannerFlag, windowHeight, heightFor, BANNER_EXTRA } from './window-height.js';

/** Asks for a 350 x height window; the only way the page changes its window's size. */
export async function resizeWindow(height) {
  try {
    await currentWindow.setSize(WINDOW_WIDTH, height);
  } catch (error) {
    console.error('failed to resize window', error);
  }
}
