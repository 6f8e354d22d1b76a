// Placeholder so the page builds until the real module lands; it replaces this file whole.
export function startSettingsPage() {}
