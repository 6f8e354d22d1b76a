// The page's modules import each other without a loop: a module in a loop can be run before the
// ones it imports have set their bindings, and the redraw it starts then fails at run time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const SRC = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../page/src');
const IMPORT = /^\s*(?:import|export)\s[^'"]*?from\s*['"](\.[^'"]+)['"]|^\s*import\s*['"](\.[^'"]+\.js)['"]|import\(\s*['"](\.[^'"]+)['"]\s*\)/gm;

function importsOf(file) {
  const text = fs.readFileSync(file, 'utf8');
  const found = [];
  for (const match of text.matchAll(IMPORT)) {
    const spec = match[1] ?? match[2] ?? match[3];
    if (spec.endsWith('.js')) found.push(path.resolve(path.dirname(file), spec));
  }
  return found;
}

/** The first import loop met from `entries`, as a list of files, or null. */
function findLoop(entries) {
  const state = new Map(); // file -> 'open' | 'done'
  const stack = [];
  const visit = (file) => {
    if (state.get(file) === 'done') return null;
    if (state.get(file) === 'open') return [...stack.slice(stack.indexOf(file)), file];
    state.set(file, 'open');
    stack.push(file);
    for (const next of importsOf(file)) {
      const loop = visit(next);
      if (loop) return loop;
    }
    stack.pop();
    state.set(file, 'done');
    return null;
  };
  for (const file of entries) {
    const loop = visit(file);
    if (loop) return loop;
  }
  return null;
}

const allModules = (dir) =>
  fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? allModules(path.join(dir, e.name)) : e.name.endsWith('.js') ? [path.join(dir, e.name)] : [],
  );

test('the loop finder sees a loop through three modules', (t) => {
  const dir = fs.mkdtempSync(path.join(fs.realpathSync(process.env.TMPDIR ?? '/tmp'), 'imports-'));
  t.after(() => fs.rmSync(dir, { recursive: true }));
  fs.writeFileSync(path.join(dir, 'a.js'), "import { b } from './b.js';\n");
  fs.writeFileSync(path.join(dir, 'b.js'), "export { c as b } from './c.js';\n");
  fs.writeFileSync(path.join(dir, 'c.js'), "import './a.js';\nexport const c = 1;\n");
  const loop = findLoop([path.join(dir, 'a.js')]);
  assert.deepEqual(loop?.map((f) => path.basename(f)), ['a.js', 'b.js', 'c.js', 'a.js']);
});

test('no page module imports itself through others', () => {
  const modules = allModules(SRC);
  assert.ok(modules.some((f) => f.endsWith(path.join('journal', 'history.js'))));
  const loop = findLoop(modules);
  assert.equal(loop, null, `import loop: ${loop?.map((f) => path.relative(SRC, f)).join(' -> ')}`);
});
