// Runs node test files, N at a time, and prints TAP as `node --test --test-reporter=tap` does:
//   node scripts/node-tests.mjs [--concurrency=N] FILE...
// Node 18 (Debian 12's) has no --test-concurrency and runs as many files as the machine has cores
// less one, too many at once for the desktop suite; its run() takes the number on 18 and 20 alike.
// Without --concurrency the files run as `node --test` runs them. Exits 1 if a test failed.
import path from 'node:path';
import { run } from 'node:test';
import { tap } from 'node:test/reporters';

let concurrency = true;
const files = [];
for (const arg of process.argv.slice(2)) {
  const given = /^--concurrency=(\d+)$/.exec(arg);
  if (given) concurrency = Number(given[1]);
  else if (arg.startsWith('-')) throw new Error(`unknown option ${arg}`);
  else files.push(path.resolve(arg));
}

const stream = run({ files, concurrency });
stream.on('test:fail', () => {
  process.exitCode = 1;
});
stream.compose(tap).pipe(process.stdout);
