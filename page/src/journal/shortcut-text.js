/** The shortcut that brings a hidden window back, as this platform writes it. */
export function hideShortcutText(platform = navigator.platform) {
  return String(platform).toLowerCase().includes('mac') ? '⌥ Space' : 'Ctrl+Alt+Space';
}
