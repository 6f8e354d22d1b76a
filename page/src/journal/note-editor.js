// Placeholder so the page builds until the real module lands; it replaces this file whole.
export async function closeNoteEditor(overlay) { overlay?.remove(); }
