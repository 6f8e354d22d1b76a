// Lets the page's bridge client load under node, answering each call from a handler that the
// test installs: handler(cmd, args) returns the value, or throws the error text.
export const calls = [];
let handler = () => {
  throw 'no handler';
};

export function answerWith(fn) {
  handler = fn;
  calls.length = 0;
}

globalThis.__ZIZO_META__ = { key: 'test', label: 'main' };
globalThis.__ZIZO_POST__ = async (text) => {
  const { cmd, args } = JSON.parse(text);
  calls.push({ cmd, args });
  try {
    return JSON.stringify({ ok: (await handler(cmd, args)) ?? null });
  } catch (error) {
    return JSON.stringify({ error: String(error) });
  }
};
