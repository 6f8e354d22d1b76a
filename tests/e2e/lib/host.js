// Starts the e2e test host (the program on the headless backend, served over loopback) and
// opens its windows' pages in Chromium.
//
//   const host = await startHost({ env: { QUELTO_DB_URL: 'sqlite:test.db' } });
//   const page = await host.openPage('main');
//   await host.control('tray-click', { button: 1 });
//   await host.stop();
//
// Every host gets a temporary HOME, XDG_CONFIG_HOME and XDG_DATA_HOME. One Chromium serves all
// hosts of a test file; each host gets its own browser context (its own cookies).
//
// Control ops (control(op, args) resolves with the op's value or throws its error text):
//   windows                      [{label, visible, focused, maximized, title, scale, drags, origin,
//                                  position {x,y}, size {width,height} (outer), inner_size, url}]
//   init-script {label}          the script the window's web view runs before its page's own
//   move-window {label, x, y}    the user drags the window to a physical position
//   close-window {label}         the user clicks the close button
//   monitors / set-monitors {monitors: [{x, y, width, height, scale?, name?}]}  primary first
//   tray                         null, or {id, tooltip, icon_as_template, has_icon,
//                                  menu: [{kind, id, text, enabled, checked, accelerator,
//                                  items?}]}
//   tray-click {button?}         press and release on the icon (1 left, 2 middle, 3 right)
//   tray-item {id}               a menu item chosen (check items toggle first)
//   shortcut {accelerator, state?: 'pressed'|'released'}  -> {handled}
//   notifications                [{index, app_identifier, title, subtitle, body, sound}]
//   notification-answer {index, response: 'clicked'|'dismissed'}
//   notification-error {error: text|null}   while set, notifications fail at once
//   save-answer {path: text|null}           queued answers of the save dialog (none: cancelled)
//   save-requests                [{title, default_path, filters: [{name, extensions}]}]
//   activation                   {regular: bool|null, app_menu: [...]}
//   emit {event, payload}        a native event to every listening page
//   reopen                       the user activates the program again
//   exit-code                    {exiting, code}
//   quit {code?}                 with a code: the program exits with it; without: the user quits
// A restart starts $ZIZO_TEST_HOST_RESTART_EXE (pass it in env), else /bin/true.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { chromium } from 'playwright-core';

const START_TIMEOUT_MS = 20000;
const LINE_PREFIX = 'ZIZO_TEST_HOST ';

export const buildDir = path.resolve(process.env.ZIZO_BUILD_DIR ?? 'build');

// --- the shared browser ----------------------------------------------------------------------

// Playwright launches Chromium with a fresh profile directory of its own and removes it on close.
let browser = null; // Promise<Browser>
let browserUsers = 0;

async function acquireBrowser() {
  browserUsers += 1;
  if (!browser) {
    browser = chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
        '--disable-background-networking',
        '--no-first-run',
        '--disable-component-update',
        '--disable-sync',
        '--disable-quic',
      ],
    });
  }
  try {
    return await browser;
  } catch (e) {
    browser = null;
    browserUsers -= 1;
    throw e;
  }
}

async function releaseBrowser() {
  browserUsers -= 1;
  if (browserUsers > 0 || !browser) return;
  const pending = browser;
  browser = null;
  const b = await pending;
  await b.close().catch(() => {});
}

// --- hosts -----------------------------------------------------------------------------------

const live = new Set(); // hosts not yet stopped, ended if the test process ends early

process.on('exit', () => {
  for (const h of live) {
    h.child.kill('SIGKILL');
    fs.rmSync(h.tempDir, { recursive: true, force: true });
  }
});

function readStartLine(child, stderrText) {
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    const timer = setTimeout(() => {
      reject(new Error(`test host did not start in time; stderr:\n${stderrText()}`));
    }, START_TIMEOUT_MS);
    const onExit = (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`test host ended before starting (${code ?? signal}); stderr:\n${stderrText()}`));
    };
    child.once('exit', onExit);
    lines.on('line', (line) => {
      if (!line.startsWith(LINE_PREFIX)) return;
      clearTimeout(timer);
      child.off('exit', onExit);
      lines.close();
      try {
        resolve(JSON.parse(line.slice(LINE_PREFIX.length)));
      } catch (e) {
        reject(e);
      }
    });
  });
}

/** A fresh temporary directory with the host's HOME, XDG_CONFIG_HOME and XDG_DATA_HOME in it. */
function makeHostFolders() {
  const tempDir = fs.mkdtempSync(path.join(os.tmpdir(), 'zizo-e2e-'));
  const folders = {
    tempDir,
    home: path.join(tempDir, 'home'),
    configHome: path.join(tempDir, 'config'),
    dataHome: path.join(tempDir, 'data'),
  };
  for (const dir of [folders.home, folders.configHome, folders.dataHome]) fs.mkdirSync(dir);
  return folders;
}

/** The host's environment: this one's, with the folders, the closed proxy and `env` over it. */
function hostEnvironment({ home, configHome, dataHome }, env) {
  // The host points its updater at this machine. It cannot have a network of its own, as the
  // browser and the tests reach it over loopback; so libcurl's proxy, for every address but
  // loopback, is a closed loopback port: nothing else asked would leave this machine.
  const nowhere = 'http://127.0.0.1:9';
  const loopback = '127.0.0.1,localhost,::1';
  const childEnv = {
    ...process.env,
    https_proxy: nowhere,
    HTTPS_PROXY: nowhere,
    all_proxy: nowhere,
    ALL_PROXY: nowhere,
    no_proxy: loopback,
    NO_PROXY: loopback,
    HOME: home,
    XDG_CONFIG_HOME: configHome,
    XDG_DATA_HOME: dataHome,
  };
  delete childEnv.QUELTO_DB_URL;
  for (const [k, v] of Object.entries(env)) {
    if (v === undefined) delete childEnv[k];
    else childEnv[k] = String(v);
  }
  return childEnv;
}

/** Starts the host process; it is ended if the test process ends before stop(). */
function spawnHost(tempDir, childEnv) {
  const child = spawn(path.join(buildDir, 'zizo_test_host'), [], {
    cwd: tempDir,
    env: childEnv,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const exited = new Promise((resolve) => {
    child.once('exit', (code, signal) => resolve({ code, signal }));
  });
  const record = { child, tempDir };
  live.add(record);
  return { child, exited, record, stderr: () => stderr };
}

/** Resolves with the host's start line; a host that does not start is ended and removed. */
async function waitForStart(proc) {
  try {
    const info = await readStartLine(proc.child, proc.stderr);
    proc.child.stdout.resume(); // stays quiet, but never let it fill up
    return info;
  } catch (e) {
    proc.child.kill('SIGKILL');
    await proc.exited;
    live.delete(proc.record);
    fs.rmSync(proc.record.tempDir, { recursive: true, force: true });
    throw e;
  }
}

/** The host's control(op, args): resolves with the op's value, throws with its error text. */
function controlOf(info) {
  return async function control(op, args = {}) {
    const response = await fetch(`${info.control}/control`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Zizo-Token': info.token },
      body: JSON.stringify({ ...args, op }),
    });
    const text = await response.text();
    let answer;
    try {
      answer = JSON.parse(text);
    } catch {
      throw new Error(`control ${op}: HTTP ${response.status}: ${text}`);
    }
    if (Object.hasOwn(answer, 'error')) throw new Error(`control ${op}: ${answer.error}`);
    return answer.ok;
  };
}

/** Opens the host's windows' pages in Chromium; close() ends every browser context it opened. */
function pageOpener(control, window) {
  let context = null;
  const ownContexts = []; // contexts opened for pages with options of their own
  const consoles = new WeakMap();

  /**
   * Opens the window's page in Chromium and waits for it to load. `options` (userAgent,
   * viewport, locale: Playwright's context options) give the page a browser context of its own.
   * `beforeLoad(page)` runs before the page's first load (to install a clock or routes).
   */
  async function openPage(label, options = undefined, { beforeLoad } = {}) {
    const w = await window(label);
    if (!w) throw new Error(`no window "${label}"`);
    let pageContext;
    if (options) {
      const b = await acquireBrowser();
      pageContext = await b.newContext(options);
      ownContexts.push(pageContext);
    } else {
      if (!context) {
        const b = await acquireBrowser();
        context = await b.newContext();
      }
      pageContext = context;
    }
    const page = await pageContext.newPage();
    // What the web view runs first in each page it loads: the bridge's metadata and transport,
    // the drag regions.
    await page.addInitScript({ content: await control('init-script', { label }) });
    const messages = [];
    consoles.set(page, messages);
    page.on('console', (m) => messages.push({ type: m.type(), text: m.text() }));
    page.on('pageerror', (e) => messages.push({ type: 'pageerror', text: String(e) }));
    if (beforeLoad) await beforeLoad(page);
    await page.goto(w.url, { waitUntil: 'load' });
    return page;
  }

  /** Console messages and uncaught errors of a page opened with openPage, oldest first. */
  function consoleMessages(page) {
    return consoles.get(page) ?? [];
  }

  async function close() {
    for (const own of ownContexts.splice(0)) {
      await own.close().catch(() => {});
      await releaseBrowser();
    }
    if (context) {
      await context.close().catch(() => {});
      context = null;
      await releaseBrowser();
    }
  }

  return { openPage, consoleMessages, close };
}

/**
 * Starts the test host. `env` adds to (or, with undefined values, removes from) the
 * environment; HOME and the XDG directories point into a fresh temporary directory unless `env`
 * names them.
 */
export async function startHost({ env = {} } = {}) {
  const folders = makeHostFolders();
  const proc = spawnHost(folders.tempDir, hostEnvironment(folders, env));
  const { child, exited } = proc;
  const info = await waitForStart(proc);
  const control = controlOf(info);
  const windows = () => control('windows');
  const window = async (label) => (await windows()).find((w) => w.label === label);
  const pages = pageOpener(control, window);
  let stopped = false;

  /** Ends the browser contexts and the host (if still running); resolves with how it ended. */
  async function stop() {
    if (stopped) return exited;
    stopped = true;
    await pages.close();
    // The program's own exit path first (it closes what it opened), then a signal.
    if (child.exitCode === null && child.signalCode === null) {
      await control('quit', { code: 0 }).catch(() => {});
      const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
      await exited;
      clearTimeout(timer);
    }
    const result = await exited;
    live.delete(proc.record);
    fs.rmSync(folders.tempDir, { recursive: true, force: true });
    return result;
  }

  return {
    info,
    control,
    windows,
    window,
    openPage: pages.openPage,
    consoleMessages: pages.consoleMessages,
    stop,
    /** Resolves with {code, signal} when the host process ends. */
    exited,
    /** The host's process id (for fault tests that end it from outside). */
    pid: child.pid,
    stderr: proc.stderr,
    home: folders.home,
    configHome: folders.configHome,
    dataHome: folders.dataHome,
    configDir: path.join(folders.configHome, 'com.tamsel.app'),
  };
}

/** Polls `fn` until it returns a truthy value (returned), or fails after `timeout` ms. */
export async function waitFor(fn, { timeout = 5000, interval = 25, message = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${message} (last: ${last})`);
    await new Promise((r) => setTimeout(r, interval));
  }
}

let markerCount = 0;

/**
 * Sends a bridge call of a command nobody handles from the page, after the page's tasks queued so
 * far, with `frame` after its next animation frame's callbacks too, and with `after` after its
 * timers of up to that many ms set before now; resolves with the command's name once Chromium has
 * sent it. A bridge call any of those made went out before it, so a test that has seen none by
 * then has proven by order that none came.
 */
export async function bridgeMarker(page, { after = 0, frame = false } = {}) {
  markerCount += 1;
  const cmd = `zizo-test-marker-${markerCount}`;
  const sent = page.waitForRequest((r) => r.url().endsWith('/__zizo/invoke') && r.postData()?.includes(cmd));
  await page.evaluate(
    ({ cmd, after, frame }) => {
      const send = () =>
        globalThis.__ZIZO_POST__(JSON.stringify({ key: globalThis.__ZIZO_META__.key, cmd, args: {} })).catch(() => {});
      const timed = () => setTimeout(send, after);
      if (frame) requestAnimationFrame(timed);
      else timed();
    },
    { cmd, after, frame },
  );
  await sent;
  return cmd;
}
