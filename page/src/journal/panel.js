import { bannerFlag, resizeWindow, windowHeight, BANNER_EXTRA } from './window-size.js';

export const COLLAPSED_KEY = 'tamsel:history-collapsed';

/** Restores the stored collapsed state (which also sizes the window) and wires the toggle. */
export function setupPanel() {
  const panel = document.getElementById('history-panel');
  const toggle = document.getElementById('history-toggle');
  if (!panel || !toggle) return;
  applyCollapsed(localStorage.getItem(COLLAPSED_KEY) === '1');
  toggle.addEventListener('click', () => applyCollapsed(!panel.classList.contains('collapsed')));
}

export function applyCollapsed(collapsed) {
  document.getElementById('history-panel')?.classList.toggle('collapsed', collapsed);
  document.getElementById('app')?.classList.toggle('history-collapsed', collapsed);
  localStorage.setItem(COLLAPSED_KEY, collapsed ? '1' : '0');
  // Not awaited: quick clicks each send their size, and the last one carried out wins.
  resizeWindow(windowHeight() + (bannerFlag() ? BANNER_EXTRA : 0));
}
