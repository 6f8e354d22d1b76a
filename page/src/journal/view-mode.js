export const VIEW_MODE_KEY = 'tamsel:view-mode';

let viewMode = 'list';

/** "list" or "grid": how the history draws. */
export function currentViewMode() {
  return viewMode;
}

/**
 * Restores the stored view mode (nothing is written back) and follows the select, calling
 * `redraw` after each change.
 */
export function setupViewMode(redraw) {
  const select = document.getElementById('view-mode-select');
  if (!select) return;
  const stored = localStorage.getItem(VIEW_MODE_KEY);
  if (stored === 'grid' || stored === 'list') viewMode = stored;
  select.value = viewMode;
  select.addEventListener('change', () => {
    viewMode = select.value;
    localStorage.setItem(VIEW_MODE_KEY, viewMode);
    redraw();
  });
}
