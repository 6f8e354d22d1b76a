// The closing lines of scripts/test: every skipped case with its reason, then
// "N passed, N failed, N skipped" over all suites. Exits 1 when anything failed.
//   node scripts/test-summary.mjs [--must-run REGEX] [--failed WHAT]... LOG...
// A LOG is named after its suite: NAME.tap (node's TAP reporter), NAME.xml (CTest's JUnit file)
// or NAME.log (tests/fuzz/run's lines); NAME.rc beside it holds the suite's exit status, and a
// suite that failed without a failing case counted is one failure more (a crash, a build error).
// A skip whose "suite: test" matches --must-run counts as a failure: CI's machine runs those.
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

/** Counts of node's TAP output, and its skipped cases as { name, reason }. */
export function readTap(text) {
  const last = (key) => {
    const all = [...text.matchAll(new RegExp(`^# ${key} (\\d+)$`, 'gm'))];
    return all.length ? Number(all.at(-1)[1]) : undefined;
  };
  const pass = last('pass');
  const fail = last('fail');
  const skips = [];
  const parents = [];
  for (const line of text.split('\n')) {
    const subtest = line.match(/^( *)# Subtest: (.*)$/);
    if (subtest) {
      parents.length = subtest[1].length / 4;
      parents.push(subtest[2]);
      continue;
    }
    const skip = line.match(/^( *)ok \d+ - (.*?) # SKIP ?(.*)$/);
    if (skip) {
      const depth = skip[1].length / 4;
      skips.push({ name: [...parents.slice(0, depth), skip[2]].join(' > '), reason: skip[3] || 'no reason given' });
    }
  }
  return {
    counted: pass !== undefined || fail !== undefined,
    passed: pass ?? 0,
    // A cancelled case (its file or its parent ended first) did not pass either.
    failed: (fail ?? 0) + (last('cancelled') ?? 0),
    skips,
  };
}

const unescape = (s) => s.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"')
  .replace(/&apos;/g, "'").replace(/&#x?[0-9a-fA-F]+;/g, (e) => String.fromCodePoint(
    e[2] === 'x' ? parseInt(e.slice(3, -1), 16) : Number(e.slice(2, -1))))
  .replace(/&amp;/g, '&');

/** Counts of CTest's JUnit file; a GoogleTest skip's reason is the text after "Skipped". */
export function readCtestJunit(text) {
  let passed = 0;
  let failed = 0;
  const skips = [];
  for (const m of text.matchAll(/<testcase name="([^"]*)"[^>]*status="(\w+)"[^>]*>([\s\S]*?)<\/testcase>/g)) {
    const [, name, status, body] = m;
    if (status === 'run') passed += 1;
    else if (status === 'disabled') skips.push({ name: unescape(name), reason: 'disabled' });
    else if (status === 'notrun' && /<skipped /.test(body)) {
      const out = unescape(body.match(/<system-out>([\s\S]*?)<\/system-out>/)?.[1] ?? '');
      const lines = out.split('\n').map((l) => l.trim());
      const at = lines.findIndex((l) => /: Skipped$/.test(l));
      const reason = (at >= 0 ? lines.slice(at + 1) : lines.filter((l) => !l.startsWith('[')).reverse())
        .find((l) => l && !l.startsWith('['));
      skips.push({ name: unescape(name), reason: reason ?? unescape(body.match(/<skipped message="([^"]*)"/)[1]) });
    } else failed += 1;
  }
  return { counted: /<testsuite/.test(text), passed, failed, skips };
}

/** Counts of tests/fuzz/run's output: one line per target, "fuzz: T ok|FAILED|skipped …". */
export function readFuzz(text) {
  let passed = 0;
  let failed = 0;
  const skips = [];
  for (const m of text.matchAll(/^fuzz: (\S+) (ok|FAILED|skipped)\b:? ?(.*)$/gm)) {
    if (m[2] === 'ok') passed += 1;
    else if (m[2] === 'FAILED') failed += 1;
    else skips.push({ name: m[1], reason: m[3] || 'no reason given' });
  }
  return { counted: passed + failed + skips.length > 0, passed, failed, skips };
}

const readers = { '.tap': readTap, '.xml': readCtestJunit, '.log': readFuzz };

/** The summary's lines and whether the run passed, from the logs' texts. */
export function summarize(suites, { mustRun, failedSteps = [] } = {}) {
  const lines = [];
  let passed = 0;
  let failed = failedSteps.length;
  let skipped = 0;
  for (const step of failedSteps) lines.push(`failed: ${step}`);
  for (const { name, kind, text, rc } of suites) {
    const r = text === undefined ? { counted: false, passed: 0, failed: 0, skips: [] } : readers[kind](text);
    passed += r.passed;
    failed += r.failed;
    if (rc !== 0 && r.failed === 0) {
      failed += 1;
      lines.push(`failed: ${name}: ${r.counted ? `exited with ${rc}` : 'gave no results'}`);
    } else if (!r.counted) {
      failed += 1;
      lines.push(`failed: ${name}: gave no results`);
    }
    for (const s of r.skips) {
      const what = `${name}: ${s.name}`;
      if (mustRun?.test(what)) {
        failed += 1;
        lines.push(`failed: ${what}: skipped, but this machine must run it (${s.reason})`);
      } else {
        skipped += 1;
        lines.push(`skipped: ${what}: ${s.reason}`);
      }
    }
  }
  lines.push(`${passed} passed, ${failed} failed, ${skipped} skipped`);
  return { lines, ok: failed === 0 };
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const args = process.argv.slice(2);
  let mustRun;
  const failedSteps = [];
  const suites = [];
  while (args.length) {
    const a = args.shift();
    if (a === '--must-run') mustRun = args[0] ? new RegExp(args.shift()) : (args.shift(), undefined);
    else if (a === '--failed') failedSteps.push(args.shift());
    else {
      const kind = path.extname(a);
      if (!readers[kind]) throw new Error(`test-summary: ${a}: not a .tap, .xml or .log file`);
      const base = a.slice(0, -kind.length);
      const rc = existsSync(`${base}.rc`) ? Number(readFileSync(`${base}.rc`, 'utf8').trim()) : 0;
      suites.push({ name: path.basename(base), kind, text: existsSync(a) ? readFileSync(a, 'utf8') : undefined, rc });
    }
  }
  const { lines, ok } = summarize(suites, { mustRun, failedSteps });
  console.log(lines.join('\n'));
  process.exitCode = ok ? 0 : 1;
}
