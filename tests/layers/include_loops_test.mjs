// The loop finder over small trees: the loops are found, and a tree without one passes.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';

import { includeLoops } from './include_loops.mjs';

// files: {"path below src/": ["included", ...]}
function tree(files) {
  const root = mkdtempSync(join(tmpdir(), 'include-loops-'));
  for (const [file, includes] of Object.entries(files)) {
    const path = join(root, 'src', file);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, includes.map((i) => `#include "${i}"\n`).join(''));
  }
  return root;
}

const cases = [
  {
    name: 'a layered tree',
    files: {
      'host/run/a.h': [],
      'host/run/a.cpp': ['host/run/a.h'],
      'host/app/b.h': ['host/run/a.h'],
      'host/app/b.cpp': ['host/app/b.h', 'host/app/c.h'],
      'host/app/c.h': ['host/run/a.h'],
      'shell/d.cpp': ['host/app/b.h', 'generated.h'],
    },
    loops: [],
  },
  {
    name: 'two files of a folder',
    files: {
      'host/app/a.h': [],
      'host/app/a.cpp': ['host/app/a.h', 'host/app/b.h'],
      'host/app/b.h': ['host/app/a.h'],
    },
    loops: [{ kind: 'file', rooms: ['host/app/a', 'host/app/b'] }],
  },
  {
    name: 'two folders',
    files: {
      'preferences/a.cpp': ['shell/b.h'],
      'shell/b.h': [],
      'shell/c.cpp': ['preferences/d.h'],
      'preferences/d.h': [],
    },
    loops: [{ kind: 'folder', rooms: ['preferences', 'shell'] }],
  },
];

for (const { name, files, loops } of cases) {
  test(`loops in ${name}`, () => {
    const root = tree(files);
    try {
      const found = includeLoops(root).map(({ kind, rooms }) => ({ kind, rooms }));
      assert.deepEqual(found, loops);
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  });
}

test('a loop names the includes that tie it', () => {
  const root = tree({ 'a/x.h': ['b/y.h'], 'b/y.h': ['a/z.h'], 'a/z.h': [] });
  try {
    const [loop] = includeLoops(root);
    assert.deepEqual(loop.ties, ['a/x.h -> b/y.h', 'b/y.h -> a/z.h']);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
