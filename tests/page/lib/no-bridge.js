// Lets page modules that import the bridge client load under node: the client finds a native
// message handler that refuses every call, so only pure logic is usable.
globalThis.__ZIZO_META__ = { key: 'test', label: 'main' };
globalThis.webkit = {
  messageHandlers: {
    zizo: { postMessage: async () => JSON.stringify({ error: 'no native side in unit tests' }) },
  },
};
