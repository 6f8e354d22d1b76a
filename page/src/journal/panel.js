// The history panel's controls: the collapse toggle and the view mode select.
import { bannerFlag, currentViewMode, setViewMode } from './state.js';
import { resizeWindow, windowHeight, BANNER_EXTRA } from './window-height.js';

export const COLLAPSED_KEY = 'tamsel:history-collapsed';
export const VIEW_MODE_KEY = 'tamsel:view-mode';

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

/**
 * Restores the stored view mode (nothing is written back) and follows the select, calling
 * `redraw` after each change.
 */
export function setupViewMode(redraw = () => {}) {
  const select = document.getElementById('view-mode-select');
  if (!select) return;
  const stored = localStorage.getItem(VIEW_MODE_KEY);
  if (stored === 'grid' || stored === 'list') setViewMode(stored);
  select.value = currentViewMode();
  select.addEventListener('change', () => {
    setViewMode(select.value);
    localStorage.setItem(VIEW_MODE_KEY, select.value);
    redraw();
  });
}
