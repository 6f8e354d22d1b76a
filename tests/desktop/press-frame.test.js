// A key press in the real window (GTK backend, the page in WebKit): the history's read and redraw
// wait until the frame that shows the press has been made, so they never hold that frame back.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { waitFor } from './lib/desktop.js';
import { startPageScripts } from './lib/page.js';

test("a press's frame is made before the history redraws today", async (t) => {
  const { run } = await startPageScripts(t);
  await waitFor(async () => (await run("return document.getElementById('today-status').textContent")) !== '', {
    what: 'the first history refresh',
  });
  // Each press in turn: did a frame come before the redraw of today's row, or did the refresh
  // wait out its second for a frame that a loaded machine did not make?
  const orders = JSON.parse(await run(`
    const label = () => document.querySelector('#history .day-label')?.textContent;
    const orders = [];
    for (const mood of ['Good', 'Bad', 'Excellent', 'Terrible', 'Okay']) {
      orders.push(await new Promise((resolve) => {
        let framed = false;
        requestAnimationFrame(() => (framed = true));
        const pressed = performance.now();
        const observer = new MutationObserver(() => {
          if (label() !== mood) return;
          observer.disconnect();
          const waited = performance.now() - pressed >= 1000;
          resolve(mood + ': ' + (framed ? 'a frame first' : waited ? 'no frame in a second' : 'redrawn before a frame'));
        });
        observer.observe(document.getElementById('history'), { subtree: true, childList: true, characterData: true });
        document.querySelector('.key[aria-label="Log mood: ' + mood + '"]')
          .dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
      }));
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
    return JSON.stringify(orders);
  `));
  assert.equal(orders.length, 5);
  assert.deepEqual(orders.filter((o) => o.endsWith('redrawn before a frame')), [], orders.join('; '));
});
