// Lets page modules that import the bridge client load under node: the client finds a transport
// that refuses every call, so only pure logic is usable.
globalThis.__ZIZO_META__ = { key: 'test', label: 'main' };
globalThis.__ZIZO_POST__ = async () => JSON.stringify({ error: 'no native side in unit tests' });
