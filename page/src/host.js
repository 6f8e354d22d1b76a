// The page's one door to the native side. Every call is {key, cmd, args}; every answer is JSON
// text {"ok": value} or {"error": "text"}, parsed here. Native messages (events, channel
// messages) arrive as JSON text through window.__ZIZO_DELIVER__.
//
// How a message travels is the backend's: the script it runs before the page defines
// window.__ZIZO_POST__ (the message's JSON text in, the answer's JSON text out) and hands native
// messages on, next to the window's label and invoke key in window.__ZIZO_META__.

const meta = globalThis.__ZIZO_META__;

function send(message) {
  return globalThis.__ZIZO_POST__(JSON.stringify(message));
}

/** Calls a native command; resolves with its value, rejects with its error text. */
export async function invoke(cmd, args = {}) {
  const text = await send({ key: meta.key, cmd, args });
  const answer = JSON.parse(text);
  if (Object.hasOwn(answer, 'error')) throw answer.error;
  return answer.ok;
}

// --- native messages -------------------------------------------------------------------------

const eventHandlers = new Map(); // listener id -> handler
const channels = new Map(); // channel id -> Channel
let nextChannelId = 1;

function deliver(text) {
  let message;
  try {
    message = JSON.parse(text);
  } catch {
    return;
  }
  if (message.kind === 'event') {
    const handler = eventHandlers.get(message.id);
    if (handler) handler({ event: message.event, id: message.id, payload: message.payload });
  } else if (message.kind === 'channel') {
    channels.get(message.id)?.receive(message.index, message.message);
  }
}

Object.defineProperty(globalThis, '__ZIZO_DELIVER__', { value: deliver, configurable: false });
// Messages the native side sent before this module ran were parked here.
for (const text of globalThis.__ZIZO_PENDING__?.splice(0) ?? []) deliver(text);

/** Subscribes to a native event; resolves with a function that unsubscribes. */
export async function listen(event, handler) {
  const id = await invoke('plugin:event|listen', { event, target: { kind: 'Any' } });
  eventHandlers.set(id, handler);
  return async () => {
    eventHandlers.delete(id);
    await invoke('plugin:event|unlisten', { event, eventId: id });
  };
}

/**
 * Has `settle` (which may return a promise) run when the program is about to end; the native
 * side waits, briefly, until it has settled before it closes the journal. Resolves once in place.
 */
export async function beforeExit(settle) {
  await listen('zizo://exit-requested', async () => {
    try {
      await settle();
    } finally {
      await invoke('plugin:event|emit', { event: 'zizo://exit-settled' }).catch(() => {});
    }
  });
}

/** A callback channel: numbered native messages delivered to onmessage in order. */
export class Channel {
  #next = 0;
  #pending = new Map();
  constructor(onmessage) {
    this.id = nextChannelId++;
    this.onmessage = onmessage ?? (() => {});
    channels.set(this.id, this);
  }
  receive(index, message) {
    this.#pending.set(index, message);
    while (this.#pending.has(this.#next)) {
      const m = this.#pending.get(this.#next);
      this.#pending.delete(this.#next);
      this.#next += 1;
      this.onmessage(m);
    }
  }
  toJSON() {
    return { __channel__: this.id };
  }
}

// --- the current window ----------------------------------------------------------------------

export const currentWindow = {
  label: meta.label,
  setSize: (width, height) =>
    invoke('plugin:window|set_size', { label: meta.label, value: { Logical: { width, height } } }),
  hide: () => invoke('plugin:window|hide', { label: meta.label }),
  close: () => invoke('plugin:window|close', { label: meta.label }),
  startDragging: () => invoke('plugin:window|start_dragging', { label: meta.label }),
  toggleMaximize: () => invoke('plugin:window|toggle_maximize', { label: meta.label }),
};

// --- plug-ins --------------------------------------------------------------------------------

export const app = {
  getVersion: () => invoke('plugin:app|version'),
  getName: () => invoke('plugin:app|name'),
};

/** The SQL bridge: the journal is addressed by its URL text. */
export const sql = {
  load: (db) => invoke('plugin:sql|load', { db }),
  execute: (db, query, values = []) => invoke('plugin:sql|execute', { db, query, values }),
  // rowFormat "arrays": each row as its columns' values in order, without the names repeated.
  select: (db, query, values = [], { rowFormat } = {}) =>
    invoke('plugin:sql|select', rowFormat ? { db, query, values, rowFormat } : { db, query, values }),
  close: (db) => invoke('plugin:sql|close', db === undefined ? {} : { db }),
};

export const dialog = {
  /**
   * The save dialog. options: { defaultPath, title, filters: [{ name, extensions: ['csv'] }] }.
   * Resolves with the chosen path, or null when the user cancelled. The chosen file may then be
   * written with fs.writeTextFile for the rest of the run.
   */
  save: (options = {}) => invoke('plugin:dialog|save', { options }),
};

export const fs = {
  /** Creates or replaces the file with the text's UTF-8 bytes; the path travels percent-encoded. */
  writeTextFile: (path, text) =>
    invoke('plugin:fs|write_text_file', { path: encodeURIComponent(path), data: text }),
};

export const updater = {
  /** Resolves with null, or a release handle: the metadata and its downloadAndInstall(onEvent). */
  async check(options = {}) {
    const meta = await invoke('plugin:updater|check', options);
    if (meta === null || meta === undefined) return null;
    return { ...meta, downloadAndInstall: (onEvent) => updater.downloadAndInstall(meta.rid, onEvent) };
  },
  /** Download events {event: "Started" | "Progress" | "Finished", data} arrive on onEvent in order. */
  downloadAndInstall: (rid, onEvent) =>
    invoke('plugin:updater|download_and_install', { rid, onEvent: new Channel(onEvent) }),
};

export const process = {
  relaunch: () => invoke('plugin:process|restart'),
  exit: (code = 0) => invoke('plugin:process|exit', { code }),
};
