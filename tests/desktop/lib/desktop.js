// A throw-away desktop for tests of the real program: a fresh Xvfb, a fresh D-Bus session (with
// no activatable services, so nothing starts behind our back), optional tray watcher and
// notification daemon, and temporary HOME / XDG folders. Everything it starts is ended by
// process id in stop(), and also when the test process exits.
import { spawn, spawnSync, execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { mkdtemp, mkdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const buildDir = path.resolve(process.env.ZIZO_BUILD_DIR ?? 'build');
export const programPath = path.join(
  buildDir,
  'Quelto Zizo Rerired.app',
  'Contents',
  'MacOS',
  'quelto-zizo-rerired',
);

/**
 * How a program is started so that it reaches nothing beyond this machine (a default build asks
 * its update host on the internet at every start): {prefix, env}. In a network namespace of its
 * own with only loopback where the machine allows it (root: `unshare --net`, then lo brought up);
 * else in one with no network at all (a user namespace); else with libcurl's proxy, for every
 * address but loopback, set to a closed loopback port, so that no request leaves and no name is
 * looked up. Each prefix execs the program in its own place: the process id stays the program's.
 */
export const loopbackOnly = (() => {
  const works = (args) => spawnSync('unshare', args, { stdio: 'ignore', timeout: 10000 }).status === 0;
  if (works(['--net', 'sh', '-c', 'ip link set lo up']))
    return { prefix: ['unshare', '--net', '--', 'sh', '-c', 'ip link set lo up && exec "$0" "$@"'], env: {} };
  if (works(['--user', '--map-current-user', '--net', 'true']))
    return { prefix: ['unshare', '--user', '--map-current-user', '--net', '--'], env: {} };
  const [nowhere, loopback] = ['http://127.0.0.1:9', '127.0.0.1,localhost,::1'];
  return {
    prefix: [],
    env: { https_proxy: nowhere, HTTPS_PROXY: nowhere, all_proxy: nowhere, ALL_PROXY: nowhere, no_proxy: loopback, NO_PROXY: loopback },
  };
})();

const live = new Set();
process.on('exit', () => {
  for (const desktop of live) desktop.killAllNow();
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// A grace period that does not keep the test process alive once nothing else is pending.
const grace = (ms) => new Promise((resolve) => setTimeout(resolve, ms).unref());

/**
 * Polls `probe` until it returns a truthy value; rejects after `timeout` ms, naming `what` (a
 * text, or a function giving one at that time).
 */
export async function waitFor(probe, { timeout = 30000, interval = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) {
      const label = typeof what === 'function' ? what() : what;
      throw new Error(`timed out waiting for ${label}${last ? `: ${last.message}` : ''}`);
    }
    await sleep(interval);
  }
}

/**
 * A D-Bus bus configuration: its type, where it listens (a D-Bus address) and its service folders;
 * anyone on it may own a name and see every message, as a test bus needs.
 */
export const busConfig = (type, listen, servicedirs) => `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>${type}</type>
  <listen>${listen}</listen>
  <auth>EXTERNAL</auth>
${servicedirs.map((d) => `  <servicedir>${d}</servicedir>`).join('\n')}
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

/** A started child process with its output kept. */
export class Child {
  constructor(name, proc) {
    this.name = name;
    this.proc = proc;
    this.pid = proc.pid;
    this.stdout = '';
    this.stderr = '';
    this.exitCode = undefined;
    this.signal = undefined;
    proc.stdout?.on('data', (d) => (this.stdout += d));
    proc.stderr?.on('data', (d) => (this.stderr += d));
    this.exited = new Promise((resolve) => {
      proc.on('exit', (code, signal) => {
        this.exitCode = code;
        this.signal = signal;
        resolve();
      });
      proc.on('error', (error) => {
        this.stderr += String(error);
        this.exitCode ??= -1;
        resolve();
      });
    });
  }

  alive() {
    return this.exitCode === undefined && this.signal === undefined;
  }

  async stop(graceMs = 3000) {
    if (!this.alive()) return;
    try {
      process.kill(this.pid, 'SIGTERM');
    } catch {
      return;
    }
    const done = await Promise.race([this.exited.then(() => true), grace(graceMs).then(() => false)]);
    if (!done && this.alive()) {
      try {
        process.kill(this.pid, 'SIGKILL');
      } catch {}
      await this.exited;
    }
  }
}

/**
 * A process of this desktop that another process started (a program restarting itself): ended
 * by its id like the others. Once its parent is gone it is reaped elsewhere, so it is watched
 * through /proc.
 */
class Adopted {
  constructor(name, pid) {
    this.name = name;
    this.pid = pid;
  }

  alive() {
    try {
      // Field 3 of /proc/<pid>/stat is the state; a zombie has ended.
      const stat = readFileSync(`/proc/${this.pid}/stat`, 'utf8');
      return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
    } catch {
      return false;
    }
  }

  async stop(graceMs = 3000) {
    for (const [signal, wait] of [['SIGTERM', graceMs], ['SIGKILL', 5000]]) {
      if (!this.alive()) return;
      try {
        process.kill(this.pid, signal);
      } catch {
        return;
      }
      const deadline = Date.now() + wait;
      while (this.alive() && Date.now() < deadline) await grace(50);
    }
  }
}

export class Desktop {
  constructor() {
    this.children = [];
    this.width = 1280;
    this.height = 800;
  }

  /** The environment every process on this desktop gets. */
  get env() {
    const env = { ...process.env };
    for (const k of ['WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'XAUTHORITY', 'XDG_SESSION_TYPE'])
      delete env[k];
    return {
      ...env,
      DISPLAY: this.display,
      DBUS_SESSION_BUS_ADDRESS: this.busAddress,
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
      HOME: this.home,
      XDG_CONFIG_HOME: path.join(this.home, '.config'),
      XDG_DATA_HOME: path.join(this.home, '.local', 'share'),
      XDG_CACHE_HOME: path.join(this.home, '.cache'),
      XDG_RUNTIME_DIR: this.runtimeDir,
    };
  }

  /** Starts a process on this desktop; `loopback: true` lets it reach only this machine. */
  spawn(name, command, args = [], { env = {}, stdio, cwd, loopback = false } = {}) {
    if (loopback) {
      const [wrapper, ...wrapperArgs] = loopbackOnly.prefix;
      if (wrapper) [command, args] = [wrapper, [...wrapperArgs, command, ...args]];
      env = { ...loopbackOnly.env, ...env };
    }
    const proc = spawn(command, args, {
      env: { ...this.env, ...env },
      stdio: stdio ?? ['ignore', 'pipe', 'pipe'],
      cwd,
    });
    const child = new Child(name, proc);
    this.children.push(child);
    return child;
  }

  /** Runs a command on this desktop to its end; resolves with its standard output. */
  async exec(command, args = [], { env = {}, timeout = 20000 } = {}) {
    const { stdout } = await run(command, args, {
      env: { ...this.env, ...env },
      timeout,
      maxBuffer: 64 * 1024 * 1024,
    });
    return stdout;
  }

  // --- the program -----------------------------------------------------------------------------

  /** Starts the real program, reaching only this machine; its Child (pid, stdout, stderr, alive()). */
  launch({ args = [], env = {}, cwd } = {}) {
    return this.spawn('program', programPath, args, { env, cwd, loopback: true });
  }

  /** Takes over a process of this desktop that it did not start itself, so stop() ends it. */
  adopt(name, pid) {
    const child = new Adopted(name, pid);
    this.children.push(child);
    return child;
  }

  // --- windows, input ------------------------------------------------------------------------

  /** The id of the process that owns a window (its _NET_WM_PID). */
  async windowPid(windowId) {
    return Number((await this.exec('xdotool', ['getwindowpid', String(windowId)])).trim());
  }

  /** Waits for a visible window of process `pid` (or matching `name`); resolves with its id. */
  async waitForWindow({ pid, name, timeout = 30000 } = {}) {
    const query = ['search', '--all', '--onlyvisible'];
    if (pid) query.push('--pid', String(pid));
    if (name !== undefined || !pid) query.push('--name', name ?? '');
    return waitFor(
      async () => {
        const out = await this.exec('xdotool', query).catch(() => '');
        return out.trim().split('\n').filter(Boolean)[0];
      },
      {
        timeout,
        what: () => {
          const program = this.children.find((c) => c.pid === pid);
          const state = program ? (program.alive() ? 'running' : `ended ${program.exitCode ?? program.signal}`) : '';
          return `a window of ${pid ? `process ${pid} (${state}) ${program?.stderr.slice(-2000) ?? ''}` : name}`;
        },
      },
    );
  }

  /** {x, y, width, height} of a window, in screen pixels. */
  async windowGeometry(windowId) {
    const out = await this.exec('xdotool', ['getwindowgeometry', '--shell', String(windowId)]);
    const v = Object.fromEntries(out.trim().split('\n').map((l) => l.split('=')));
    return { x: Number(v.X), y: Number(v.Y), width: Number(v.WIDTH), height: Number(v.HEIGHT) };
  }

  /** xprop's text for properties of a window ("_NET_WM_ICON"); a missing one reads "not found". */
  async windowProperties(windowId, ...names) {
    return this.exec('xprop', ['-id', String(windowId), ...names]);
  }

  /** The X map state of a window: "IsViewable", "IsUnMapped" or "IsUnviewable". */
  async mapState(windowId) {
    const out = await this.exec('xwininfo', ['-id', String(windowId)]);
    return out.match(/Map State: (\w+)/)[1];
  }

  /** The X input focus: a window id (a number), or "PointerRoot" or "None". */
  async inputFocus() {
    const line = (await this.exec('xdpyinfo')).match(/^focus:\s+(.*)$/m)?.[1] ?? '';
    const id = line.match(/window (0x[0-9a-f]+)/i)?.[1];
    return id ? Number(id) : line.trim();
  }

  /** The window the window manager calls active (_NET_ACTIVE_WINDOW), a number; 0 for none. */
  async activeWindow() {
    const out = await this.exec('xprop', ['-root', '_NET_ACTIVE_WINDOW']);
    return Number(out.match(/window id # (0x[0-9a-f]+)/i)?.[1] ?? 0);
  }

  /** The client window that has the keyboard focus, as xdotool finds it; 0 for none. */
  async focusedWindow() {
    return Number((await this.exec('xdotool', ['getwindowfocus'])).trim()) || 0;
  }

  /**
   * Starts another X client: a plain GTK window of `width` × `height` at (x, y), which takes the
   * keyboard focus when clicked. Resolves with {child, windowId, x, y}.
   */
  async startOtherClient({ x = 20, y = 20, width = 300, height = 200 } = {}) {
    const script = `
import gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk
w = Gtk.Window(title='another client')
w.set_default_size(${width}, ${height})
w.move(${x}, ${y})
w.add(Gtk.Entry())
w.connect('destroy', Gtk.main_quit)
w.show_all()
Gtk.main()
`;
    const child = this.spawn('another client', '/usr/bin/python3', ['-c', script]);
    const windowId = Number(await this.waitForWindow({ pid: child.pid }));
    await waitFor(async () => (await this.mapState(windowId)) === 'IsViewable', { what: 'the other client shown' });
    const g = await this.windowGeometry(windowId);
    return { child, windowId, x: g.x, y: g.y };
  }

  /** Presses keys as xdotool names them ("alt+space", "Return"). */
  async key(...keys) {
    await this.exec('xdotool', ['key', '--clearmodifiers', ...keys]);
  }

  async type(text) {
    await this.exec('xdotool', ['type', '--delay', '20', text]);
  }

  async click(x, y, button = 1) {
    await this.exec('xdotool', ['mousemove', '--sync', String(x), String(y), 'click', String(button)]);
  }

  // --- pixels --------------------------------------------------------------------------------

  /** Takes a screenshot of the whole screen; resolves with the PNG path. */
  async screenshot(name = 'shot') {
    const file = path.join(this.home, `${name}-${Date.now()}-${Math.random().toString(36).slice(2, 7)}.png`);
    await this.exec('import', ['-window', 'root', file]);
    return file;
  }

  /** The [r, g, b] colour of one pixel of a screenshot. */
  async pixel(shot, x, y) {
    const out = await this.exec('/usr/bin/convert', [shot, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-']);
    const m = out.match(/\)\s*:?\s*\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)/) ??
      out.match(/:\s*\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)/);
    if (!m) throw new Error(`cannot read pixel ${x},${y}: ${out}`);
    return [Number(m[1]), Number(m[2]), Number(m[3])].map(Math.round);
  }

  /** The [r, g, b] colours of a w × h block of a screenshot, row by row. */
  async pixels(shot, x, y, w, h) {
    const out = await this.exec('/usr/bin/convert', [shot, '-crop', `${w}x${h}+${x}+${y}`, '-depth', '8', 'txt:-']);
    const colours = [...out.matchAll(/^\d+,\d+:\s*\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)/gm)].map((m) =>
      [Number(m[1]), Number(m[2]), Number(m[3])].map(Math.round));
    if (colours.length !== w * h) throw new Error(`cannot read ${w}x${h} at ${x},${y}: ${out.slice(0, 200)}`);
    return colours;
  }

  /** The [r, g, b] colours of `width` pixels of a screenshot's row `y`, from column `x` on. */
  row(shot, x, y, width) {
    return this.pixels(shot, x, y, width, 1);
  }

  /** Screenshots until pixel (x, y) has colour `rgb`; resolves with that screenshot's path. */
  async waitForPixel(x, y, rgb, { timeout = 30000 } = {}) {
    let seen;
    return waitFor(
      async () => {
        const shot = await this.screenshot('wait');
        seen = await this.pixel(shot, x, y);
        if (seen.every((c, i) => c === rgb[i])) return shot;
        await rm(shot, { force: true });
        return undefined;
      },
      { timeout, interval: 200, what: () => `pixel ${x},${y} to be rgb(${rgb}) (last rgb(${seen}))` },
    );
  }

  // --- D-Bus ---------------------------------------------------------------------------------

  async busNameHasOwner(name) {
    const out = await this.exec('gdbus', [
      'call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
      '--method', 'org.freedesktop.DBus.NameHasOwner', name,
    ]);
    return out.includes('true');
  }

  async waitForBusName(name, { timeout = 15000 } = {}) {
    await waitFor(() => this.busNameHasOwner(name), { timeout, what: `bus name ${name}` });
  }

  /** A gdbus method call on the session bus; resolves with gdbus's text answer. */
  async dbusCall(dest, objectPath, method, ...args) {
    return this.exec('gdbus', [
      'call', '--session', '--dest', dest, '--object-path', objectPath, '--method', method, '--', ...args,
    ]);
  }

  // --- the tray (StatusNotifierItem + dbusmenu; needs trayWatcher) ----------------------------

  /**
   * Waits until a StatusNotifierItem whose Id is `id` is registered with the watcher; resolves
   * with its address {service, path, menu}.
   */
  /** A property of the tray item at {service, path}, as gdbus prints it ("(<'main'>,)"). */
  trayProperty({ service, path: objectPath }, name) {
    return this.dbusCall(service, objectPath, 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', name);
  }

  /** A text property of the tray item, or undefined. */
  async trayText(item, name) {
    return (await this.trayProperty(item, name)).match(/<'([^']*)'>/)?.[1];
  }

  async waitForTrayItem(id, { timeout = 15000 } = {}) {
    const property = (service, objectPath, name) => this.trayProperty({ service, path: objectPath }, name);
    return waitFor(
      async () => {
        const out = await this.dbusCall(
          'org.kde.StatusNotifierWatcher', '/StatusNotifierWatcher', 'org.freedesktop.DBus.Properties.Get',
          'org.kde.StatusNotifierWatcher', 'RegisteredStatusNotifierItems',
        );
        // Each entry is a bus name, with the object's path after it when it is not the usual one.
        for (const [, entry] of out.matchAll(/'([^']+)'/g)) {
          const slash = entry.indexOf('/');
          const service = slash < 0 ? entry : entry.slice(0, slash);
          const objectPath = slash < 0 ? '/StatusNotifierItem' : entry.slice(slash);
          const itemId = (await property(service, objectPath, 'Id').catch(() => '')).match(/<'([^']*)'>/)?.[1];
          if (itemId !== id) continue;
          const menu = (await property(service, objectPath, 'Menu')).match(/objectpath '([^']+)'/)[1];
          return { service, path: objectPath, menu };
        }
        return undefined;
      },
      { timeout, what: `tray item ${id}` },
    );
  }

  /** The tray menu's top-level items: [{id, label, type, toggleState, enabled, shortcut}]. */
  async trayMenuItems(item) {
    const out = await this.dbusCall(item.service, item.menu, 'com.canonical.dbusmenu.GetLayout', '0', '-1', '[]');
    const items = [];
    for (const m of out.matchAll(/<\((\d+), \{([^}]*)\}/g)) {
      const props = m[2];
      const prop = (name) => props.match(new RegExp(`'${name}': <'?([^'>]*)'?>`))?.[1];
      items.push({
        id: Number(m[1]),
        label: prop('label'),
        type: prop('type') ?? 'standard',
        toggleState: prop('toggle-state') === undefined ? undefined : Number(prop('toggle-state')),
        enabled: prop('enabled') !== 'false',
        // The keys shown beside the item, as "Alt+space".
        shortcut: props.match(/'shortcut': <\[\[([^\]]*)\]/)?.[1].split(',').map((k) => k.trim().replace(/'/g, '')).join('+'),
      });
    }
    return items;
  }

  /** Clicks the tray menu item with this label. */
  async clickTrayMenuItem(item, label) {
    const entry = (await this.trayMenuItems(item)).find((i) => i.label === label);
    if (!entry) throw new Error(`no tray menu item "${label}"`);
    try {
      await this.dbusCall(item.service, item.menu, 'com.canonical.dbusmenu.Event', String(entry.id), 'clicked', '<"">', '0');
    } catch (error) {
      // An item that ends the program (Quit) may end it before the menu answers the click.
      if (!/NoReply|disconnected/.test(error.message)) throw error;
    }
  }

  // --- the end -------------------------------------------------------------------------------

  /** Ends every process this desktop started, newest first, and removes its folders. */
  async stop() {
    for (const child of [...this.children].reverse()) await child.stop();
    // Ending the session's only client makes dbus-run-session end its bus daemon and exit;
    // signalling dbus-run-session itself would leave the daemon behind.
    if (this.busKeeper) await this.busKeeper.stop();
    if (this.bus) {
      await Promise.race([this.bus.exited, grace(5000)]);
      await this.bus.stop();
    }
    if (this.xvfb) await this.xvfb.stop();
    live.delete(this);
    // The program's web processes may still be writing their caches for a moment after it ended.
    if (this.home && !process.env.ZIZO_KEEP_DESKTOP)
      await rm(this.root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }

  killAllNow() {
    for (const child of [...this.children, this.busKeeper, this.bus, this.xvfb]) {
      if (child?.alive()) {
        try {
          process.kill(child.pid, 'SIGKILL');
        } catch {}
      }
    }
  }
}

/** Thrown by startDesktop when this machine cannot run the X server asked for. */
export class DesktopUnavailable extends Error {}

// Each window manager with its arguments: no compositor, as on the plain X server of the tests.
const WINDOW_MANAGERS = {
  metacity: ['--replace', '--no-composite'],
  xfwm4: ['--replace', '--compositor=off'],
  openbox: ['--replace'],
};

// An xorg.conf for the dummy driver with one RandR output per monitor, each at its place; the
// first monitor marked `primary` (else the first) is the primary one.
function dummyXorgConfig(monitors) {
  const width = Math.max(...monitors.map((m) => m.x + m.width));
  const height = Math.max(...monitors.map((m) => m.y + m.height));
  const primary = Math.max(0, monitors.findIndex((m) => m.primary));
  const sections = monitors.map((m, i) => {
    const [htotal, vtotal] = [m.width + 160, m.height + 30];
    const clock = ((htotal * vtotal * 60) / 1e6).toFixed(2);
    const mode = `${m.width}x${m.height}`;
    return `Section "Monitor"
  Identifier "monitor${i}"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "${mode}" ${clock} ${m.width} ${m.width + 40} ${m.width + 80} ${htotal} ${m.height} ${m.height + 3} ${m.height + 6} ${vtotal}
  Option "PreferredMode" "${mode}"
  Option "Position" "${m.x} ${m.y}"
  Option "Enable" "true"
  Option "Primary" "${i === primary}"
EndSection
`;
  });
  return `Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam ${Math.ceil((width * height * 4) / 1024) + 4096}
${monitors.map((_, i) => `  Option "Monitor-DUMMY${i}" "monitor${i}"`).join('\n')}
EndSection
${sections.join('')}Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor${primary}"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual ${width} ${height}
  EndSubSection
EndSection
`;
}

// The desktop's folders: its home with the XDG folders, its runtime folder, and the session bus's
// one service folder, left empty.
const servicesDir = (desktop) => path.join(desktop.root, 'dbus-services');

async function makeFolders(desktop) {
  desktop.root = await mkdtemp(path.join(tmpdir(), 'zizo-desktop-'));
  desktop.home = path.join(desktop.root, 'home');
  desktop.runtimeDir = path.join(desktop.root, 'run');
  await mkdir(path.join(desktop.home, '.config'), { recursive: true });
  await mkdir(path.join(desktop.home, '.local', 'share'), { recursive: true });
  await mkdir(desktop.runtimeDir, { mode: 0o700 });
  await mkdir(servicesDir(desktop));
}

/** Starts Xvfb, or Xorg with the dummy driver for `monitors`; sets desktop.xvfb and .display. */
async function startXServer(desktop, { width, height, whiteRoot, monitors }) {
  // A display number drawn at random, not the lowest free one: an X server that is still
  // shutting down (another test file's, ended a moment ago) removes its socket files last, and
  // would take those of a new server given the same number with them.
  let number;
  const xorgConfig = path.join(desktop.root, 'xorg.conf');
  if (monitors) {
    await writeFile(xorgConfig, dummyXorgConfig(monitors));
    await mkdir(path.join(desktop.root, 'xorg.conf.d'));  // none of the system's snippets
  }
  for (let attempt = 1; ; attempt += 1) {
    const display = `:${100 + Math.floor(Math.random() * 30000)}`;
    const xproc = monitors
      ? spawn(
        'Xorg',
        [display, '-displayfd', '3', '-config', xorgConfig, '-configdir', path.join(desktop.root, 'xorg.conf.d'),
          '-logfile', path.join(desktop.root, 'Xorg.log'), '-noreset', '-nolisten', 'tcp', '-novtswitch'],
        { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] },
      )
      // -noreset: a server whose last client left resets itself, and a program started in that
      // moment (a test that starts one after another) cannot open the display.
      : spawn(
        'Xvfb',
        [display, '-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '-noreset',
          ...(whiteRoot ? ['-wr'] : [])],
        { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] },
      );
    desktop.xvfb = new Child('Xvfb', xproc);
    let timer;
    try {
      number = await new Promise((resolve, reject) => {
        let text = '';
        xproc.stdio[3].on('data', (d) => {
          text += d;
          if (text.includes('\n')) resolve(text.trim());
        });
        desktop.xvfb.exited.then(() => reject(new Error(`Xvfb ended: ${desktop.xvfb.stderr}`)));
        timer = setTimeout(() => reject(new Error('Xvfb did not start')), 15000);
      }).finally(() => clearTimeout(timer));
      xproc.stdio[3].destroy();
      break;
    } catch (error) {
      // The number was taken: another one.
      await desktop.xvfb.stop();
      if (monitors && !desktop.xvfb.stderr.includes('already active'))
        throw new DesktopUnavailable(`Xorg with the dummy driver did not start: ${desktop.xvfb.stderr.trim().split('\n').slice(-3).join(' / ')}`);
      if (attempt === 5) throw error;
    }
  }
  desktop.display = `:${number}`;
}

/** A session bus of its own whose only service folder is empty; sets desktop.bus, .busAddress, .busKeeper. */
async function startSessionBus(desktop) {
  const config = path.join(desktop.root, 'session.conf');
  await writeFile(config, busConfig('session', `unix:dir=${desktop.runtimeDir}`, [servicesDir(desktop)]));
  const busProc = spawn(
    'dbus-run-session',
    ['--config-file', config, '--', 'sh', '-c', 'echo "$$ $DBUS_SESSION_BUS_ADDRESS"; exec sleep 2147483647'],
    { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, DISPLAY: desktop.display } },
  );
  desktop.bus = new Child('dbus-run-session', busProc);
  const line = await waitFor(() => desktop.bus.stdout.includes('\n') && desktop.bus.stdout.split('\n')[0], {
    timeout: 15000,
    interval: 20,
    what: 'the session bus',
  });
  const [keeperPid, address] = line.trim().split(' ');
  desktop.busAddress = address;
  // The shell that became `sleep`: ending it ends the session.
  desktop.busKeeper = {
    pid: Number(keeperPid),
    alive: () => desktop.bus.alive(),
    stop: async () => {
      try {
        process.kill(Number(keeperPid), 'SIGTERM');
      } catch {}
    },
  };
}

async function startTrayWatcher(desktop) {
  desktop.spawn('status-notifier-watcher', 'status-notifier-watcher');
  await desktop.waitForBusName('org.kde.StatusNotifierWatcher');
}

async function startNotifications(desktop) {
  // None of the system's settings; a notification stays until it is clicked, as a test may
  // do other things first (dunst's own default closes it after ten seconds).
  const dunstrc = path.join(desktop.root, 'dunstrc');
  await writeFile(dunstrc, ['low', 'normal', 'critical'].map((u) => `[urgency_${u}]\n  timeout = 0\n`).join(''));
  desktop.spawn('dunst', 'dunst', ['-config', dunstrc]);
  await desktop.waitForBusName('org.freedesktop.Notifications');
}

/** Starts window manager `name` (a key of WINDOW_MANAGERS) and waits until it manages the screen. */
async function startWindowManager(desktop, name) {
  if (name === 'xfwm4') {
    // xfwm4 takes its key bindings (alt+space among them) from Xfce's settings service.
    desktop.spawn('xfconfd', '/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd');
    await desktop.waitForBusName('org.xfce.Xfconf');
  }
  desktop.wm = desktop.spawn(name, name, WINDOW_MANAGERS[name]);
  // A window manager announces itself on the root window once it manages the screen.
  await waitFor(
    async () => /window id # 0x/.test(await desktop.exec('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'])),
    { timeout: 15000, what: () => `${name} to manage the screen: ${desktop.wm.stderr}` },
  );
  // The first Alt press that metacity sees makes the X server tell every client that the
  // keymap changed. keybinder answers that by dropping its grabs and taking them again, and a
  // key arriving in between reaches nobody: the program's first alt+space was lost now and
  // then on a loaded machine. One tap here, before the program starts, and later presses change
  // no keymap.
  await desktop.exec('xdotool', ['key', 'alt']);
}

/**
 * Starts a desktop. Options:
 *   trayWatcher: start status-notifier-watcher on the session bus (a StatusNotifier host side)
 *   notifications: start dunst as the notification service
 *   windowManager: start a window manager, as a user's desktop has one (a bare Xvfb keeps every
 *     window where the program puts it, which hides placement faults): true or 'metacity',
 *     'xfwm4' or 'openbox'
 *   whiteRoot: the desktop behind the windows is white instead of black, so that a black pixel
 *     cannot pass for it
 *   width, height: the screen size (1280 × 800)
 *   monitors: [{x, y, width, height, primary?}]: real RandR monitors at these places, on Xorg
 *     with the dummy driver in place of Xvfb (which stacks every monitor at 0,0); width and
 *     height are then the primary monitor's. Rejects with DesktopUnavailable where Xorg cannot
 *     start.
 */
export async function startDesktop({
  trayWatcher = false,
  notifications = false,
  windowManager = false,
  whiteRoot = false,
  width = 1280,
  height = 800,
  monitors,
} = {}) {
  const desktop = new Desktop();
  live.add(desktop);
  desktop.width = width;
  desktop.height = height;
  if (monitors) {
    const primary = monitors.find((m) => m.primary) ?? monitors[0];
    desktop.width = primary.width;
    desktop.height = primary.height;
    desktop.primary = primary;
  }
  try {
    await makeFolders(desktop);
    await startXServer(desktop, { width, height, whiteRoot, monitors });
    await startSessionBus(desktop);
    if (trayWatcher) await startTrayWatcher(desktop);
    if (notifications) await startNotifications(desktop);
    if (windowManager) await startWindowManager(desktop, windowManager === true ? 'metacity' : windowManager);
    return desktop;
  } catch (error) {
    await desktop.stop();
    throw error;
  }
}
