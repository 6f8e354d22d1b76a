const MAC_MODIFIERS = { ctrl: '⌃', alt: '⌥', shift: '⇧', super: '⌘' };
const NAMES = { ctrl: 'Ctrl', alt: 'Alt', shift: 'Shift', super: 'Super' };

/**
 * The keys that bring a hidden window back ("alt+space", "ctrl+alt+j" as the native side writes
 * them), as this platform writes them: the modifier signs on a Mac, the key names elsewhere, as
 * the tray shows them. No keys (null): no text.
 */
export function hideShortcutText(key, platform = navigator.platform) {
  if (typeof key !== 'string' || !key) return null;
  const parts = key.split('+');
  const last = parts.pop();
  const name = last.charAt(0).toUpperCase() + last.slice(1);
  if (String(platform).toLowerCase().includes('mac'))
    return `${parts.map((m) => MAC_MODIFIERS[m] ?? m).join('')} ${name}`.trim();
  return [...parts.map((m) => NAMES[m] ?? m), name].join('+');
}

/** The hide button's tooltip for those keys. */
export function hideButtonTitle(key, platform = navigator.platform) {
  const text = hideShortcutText(key, platform);
  return text ? `Hide to tray (${text})` : 'Hide to tray';
}
