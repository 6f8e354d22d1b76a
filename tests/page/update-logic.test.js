import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  applyDownloadEvent,
  checkOptions,
  initialDownload,
  progressLabel,
} from '../../page/src/update-logic.js';

test('percentages round half up and are never clamped', () => {
  const cases = [
    [0, 100, '0%'],
    [1, 8, '13%'], // 12.5
    [29, 200, '15%'], // 14.5, which floats would put just below
    [1, 3, '33%'],
    [2, 3, '67%'],
    [100, 100, '100%'],
    [104, 100, '104%'],
    [5, 0, null],
  ];
  for (const [received, total, label] of cases) {
    assert.equal(progressLabel(received, total), label, `${received}/${total}`);
  }
});

test('the target is named only on a Mac', () => {
  assert.deepEqual(checkOptions('MacIntel'), { target: 'darwin-universal' });
  assert.deepEqual(checkOptions('Linux x86_64'), {});
  assert.deepEqual(checkOptions(undefined), {});
});

test('download events drive the label', () => {
  const run = (events) => events.reduce(applyDownloadEvent, initialDownload());
  const known = [
    { event: 'Started', data: { contentLength: 200 } },
    { event: 'Progress', data: { chunkLength: 29 } },
  ];
  assert.equal(run(known).label, '15%');
  assert.equal(run(known).enabled, false);

  // Without an announced length the label stays until the end.
  const unknown = [
    { event: 'Started', data: { contentLength: null } },
    { event: 'Progress', data: { chunkLength: 5000 } },
  ];
  assert.equal(run(unknown).label, 'Downloading...');
  const done = run([...unknown, { event: 'Finished' }]);
  assert.deepEqual([done.label, done.enabled, done.state], ['Restart', true, 'restart']);

  // A server that sends more than it announced passes 100.
  const over = [
    { event: 'Started', data: { contentLength: 100 } },
    { event: 'Progress', data: { chunkLength: 60 } },
    { event: 'Progress', data: { chunkLength: 44 } },
  ];
  assert.equal(run(over).label, '104%');
});
