/**
 * The global shortcut that brings a hidden window back (alt+space on every platform), as this
 * platform writes it: the Option sign on a Mac, the key names elsewhere, as the tray shows them.
 */
export function hideShortcutText(platform = navigator.platform) {
  return String(platform).toLowerCase().includes('mac') ? '⌥ Space' : 'Alt+Space';
}
