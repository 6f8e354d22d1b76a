// Finds the includes of src/ that lie on a loop. Each folder is one room, and so is each file of
// the portable host (src/host but its two backends), a header and its source together: a loop
// among folders, or among the host's files, is reported with the includes that tie it.
//   node tests/layers/include_loops.mjs <folder holding src/>   exits 1 on a loop
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

function sourceFiles(dir) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) out.push(...sourceFiles(path));
    else if (/\.(h|cpp)$/.test(entry.name)) out.push(path);
  }
  return out;
}

// Tarjan's strongly connected components of size two or more: the loops.
function loops(edges) {
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const found = [];
  let next = 0;
  const visit = (node) => {
    index.set(node, next);
    low.set(node, next);
    next += 1;
    stack.push(node);
    onStack.add(node);
    for (const to of edges.get(node)?.keys() ?? []) {
      if (!index.has(to)) {
        visit(to);
        low.set(node, Math.min(low.get(node), low.get(to)));
      } else if (onStack.has(to)) {
        low.set(node, Math.min(low.get(node), index.get(to)));
      }
    }
    if (low.get(node) !== index.get(node)) return;
    const component = [];
    let member;
    do {
      member = stack.pop();
      onStack.delete(member);
      component.push(member);
    } while (member !== node);
    if (component.length > 1) found.push(component.sort());
  };
  for (const node of [...edges.keys()].sort()) if (!index.has(node)) visit(node);
  return found;
}

// The files that are rooms of their own.
const kFileRooms = /^host\/(?!backend\/(gtk|headless)\/)/;

// Each loop as {kind, rooms, ties}; a tie is "file -> include".
export function includeLoops(root) {
  const src = join(root, 'src');
  const byRoom = { file: new Map(), folder: new Map() };
  const tie = (kind, from, to, text) => {
    const edges = byRoom[kind];
    if (!edges.has(from)) edges.set(from, new Map());
    if (!edges.has(to)) edges.set(to, new Map());
    const ties = edges.get(from);
    if (!ties.has(to)) ties.set(to, []);
    ties.get(to).push(text);
  };
  for (const path of sourceFiles(src)) {
    const file = relative(src, path).split(sep).join('/');
    const text = readFileSync(path, 'utf8');
    for (const [, target] of text.matchAll(/^[ \t]*#[ \t]*include[ \t]*"([^"]+)"/gm)) {
      if (!existsSync(join(src, target))) continue; // generated, or not of src/
      const from = file.replace(/\.(h|cpp)$/, '');
      const to = target.replace(/\.(h|cpp)$/, '');
      const line = `${file} -> ${target}`;
      if (from !== to && kFileRooms.test(file) && kFileRooms.test(target))
        tie('file', from, to, line);
      if (dirname(file) !== dirname(target)) tie('folder', dirname(file), dirname(target), line);
    }
  }
  const out = [];
  for (const kind of ['file', 'folder']) {
    const edges = byRoom[kind];
    for (const rooms of loops(edges)) {
      const members = new Set(rooms);
      const ties = [];
      for (const from of rooms)
        for (const [to, lines] of edges.get(from))
          if (members.has(to)) ties.push(...lines);
      out.push({ kind, rooms, ties: ties.sort() });
    }
  }
  return out;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = process.argv[2] ?? '.';
  const found = includeLoops(root);
  for (const { kind, rooms, ties } of found) {
    console.error(`a loop of ${rooms.length} ${kind} rooms: ${rooms.join(', ')}`);
    for (const line of ties) console.error(`  ${line}`);
  }
  if (found.length) process.exit(1);
  console.log(`no include of ${join(root, 'src')} lies on a loop`);
}
