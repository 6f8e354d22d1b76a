// A real Wayland desktop for tests of the real program: KWin (KDE Plasma's compositor, with its
// shortcut service) or GNOME Shell, each headless with XWayland, in mount and network namespaces
// of their own. Both compositors put XWayland on :0 whatever else runs, so the session gets a
// private /tmp (its X sockets, its buses) and only loopback, which also keeps the program off the
// network. Root makes those namespaces itself; another user makes them inside a user namespace
// of its own, where it is root, if the machine allows unprivileged user namespaces. Every process
// is started through nsenter by this file and ended by its id in stop(), those the buses started
// on their own included (found by their mount namespace).
import { spawn, spawnSync, execFile } from 'node:child_process';
import { existsSync, readdirSync, readlinkSync } from 'node:fs';
import { promisify } from 'node:util';

import { buildDir, busConfig, Child, programPath, waitFor } from './desktop.js';

const run = promisify(execFile);
const grace = (ms) => new Promise((resolve) => setTimeout(resolve, ms).unref());

const COMPOSITORS = {
  kwin: { binary: '/usr/bin/kwin_wayland', package: 'kwin-wayland', desktop: 'KDE' },
  gnome: { binary: '/usr/bin/gnome-shell', package: 'gnome-shell', desktop: 'GNOME' },
};

const asRoot = process.getuid?.() === 0;
// The options of unshare that give the session its mount and network namespaces, and those of
// nsenter that reach them.
const UNSHARE = asRoot ? ['-m', '-n'] : ['-r', '-m', '-n'];
// (nsenter's own change of credentials calls setgroups, which such a namespace refuses; the
// caller's, mapped to its root, are the ones wanted.)
const NSENTER = asRoot ? ['-m', '-n'] : ['-U', '--preserve-credentials', '-m', '-n'];

/** Why a session of `kind` cannot start on this machine, or undefined when it can. */
export function sessionUnavailable(kind) {
  const c = COMPOSITORS[kind];
  if (!existsSync(c.binary) || !existsSync('/usr/bin/Xwayland'))
    return `${c.package} and xwayland are not installed (scripts/setup --tests installs them when ZIZO_TEST_DESKTOPS=1: some five minutes of packages)`;
  if (!asRoot && spawnSync('unshare', [...UNSHARE, 'true'], { stdio: 'ignore' }).status !== 0)
    return 'needs root, or user namespaces for another user (this machine refuses unshare -r -m -n)';
  return undefined;
}

export class WaylandSession {
  constructor(kind) {
    this.kind = kind;
    this.procs = [];
    this.home = '/tmp/home';
    this.runtimeDir = '/tmp/run';
  }

  get env() {
    const env = { ...process.env };
    for (const k of ['DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'XAUTHORITY', 'XDG_SESSION_TYPE',
      'XDG_CURRENT_DESKTOP', 'DBUS_SYSTEM_BUS_ADDRESS'])
      delete env[k];
    return {
      ...env,
      HOME: this.home,
      XDG_CONFIG_HOME: `${this.home}/.config`,
      XDG_DATA_HOME: `${this.home}/.local/share`,
      XDG_CACHE_HOME: `${this.home}/.cache`,
      XDG_RUNTIME_DIR: this.runtimeDir,
      DBUS_SESSION_BUS_ADDRESS: 'unix:path=/tmp/session_bus',
      DBUS_SYSTEM_BUS_ADDRESS: 'unix:path=/tmp/system_bus',
      NO_AT_BRIDGE: '1',
    };
  }

  /** What a program of this desktop's session sees: its X display, Wayland display and name. */
  get clientEnv() {
    return {
      DISPLAY: ':0',
      WAYLAND_DISPLAY: this.waylandDisplay,
      XDG_SESSION_TYPE: 'wayland',
      XDG_CURRENT_DESKTOP: COMPOSITORS[this.kind].desktop,
      ...(this.xauthority ? { XAUTHORITY: this.xauthority } : {}),
    };
  }

  /** Starts `command` inside the session's namespaces. */
  spawn(name, command, args = [], { env = {} } = {}) {
    const proc = spawn('nsenter', ['-t', String(this.keeper.pid), ...NSENTER, '--', command, ...args], {
      env: { ...this.env, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const p = new Child(name, proc);
    this.procs.push(p);
    return p;
  }

  /** Runs `command` inside the session to its end; resolves with its standard output. */
  async exec(command, args = [], { env = {}, timeout = 20000 } = {}) {
    const { stdout } = await run('nsenter', ['-t', String(this.keeper.pid), ...NSENTER, '--', command, ...args], {
      env: { ...this.env, ...this.clientEnv, ...env },
      timeout,
    });
    return stdout;
  }

  /** A method call on the session bus; resolves with gdbus's text answer. */
  dbus(dest, objectPath, method, ...args) {
    return this.exec('gdbus', ['call', '--session', '--dest', dest, '--object-path', objectPath, '--method', method, '--', ...args]);
  }

  async nameHasOwner(name) {
    const out = await this.dbus('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', name);
    return out.includes('true');
  }

  /** Starts the real program as a client of this desktop. */
  launch({ env = {} } = {}) {
    return this.spawn('program', programPath, [], { env: { ...this.clientEnv, GDK_BACKEND: 'x11', ...env } });
  }

  /** The X window id of the program's main window on XWayland, once it shows. */
  async programWindow(program) {
    return waitFor(
      async () => (await this.exec('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(program.pid), '--name', ''])
        .catch(() => '')).trim().split('\n').filter(Boolean).map(Number)[0],
      { what: () => `a window of the program (${program.alive() ? 'running' : `ended ${program.exitCode ?? program.signal}`}): ${program.stderr.slice(-1500)}` },
    );
  }

  async mapState(windowId) {
    return (await this.exec('xwininfo', ['-id', String(windowId)])).match(/Map State: (\w+)/)[1];
  }

  async start() {
    // The keeper holds the namespaces; its shell lays out the private /tmp first.
    // A build under /tmp (a checkout there) stays reachable: the outer /tmp is held at /mnt for
    // the moment the build folder is bound back into the private one.
    const quote = (text) => `'${text.replaceAll("'", "'\\''")}'`;
    const kept = buildDir.startsWith('/tmp/') ? [buildDir] : [];
    const setup = [
      'set -e',
      ...(kept.length ? ['mount --bind /tmp /mnt'] : []),
      'mount -t tmpfs -o mode=1777 tmpfs /tmp',
      ...kept.flatMap((dir) => [`mkdir -p ${quote(dir)}`, `mount --bind ${quote(`/mnt/${dir.slice('/tmp/'.length)}`)} ${quote(dir)}`]),
      ...(kept.length ? ['umount /mnt'] : []),
      'mkdir -m1777 /tmp/.X11-unix',
      `mkdir -p -m700 ${this.runtimeDir}`,
      `mkdir -p ${this.home}/.config ${this.home}/.local/share /tmp/services`,
      'ip link set lo up',
      'echo ready',
      'exec sleep 2147483647',
    ].join('\n');
    const keeper = spawn('unshare', [...UNSHARE, '--', 'sh', '-c', setup], { stdio: ['ignore', 'pipe', 'pipe'] });
    this.keeper = new Child('namespaces', keeper);
    await waitFor(() => this.keeper.stdout.includes('ready') || !this.keeper.alive(), { timeout: 10000, interval: 20, what: 'the namespaces' });
    if (!this.keeper.alive()) throw new Error(`no namespaces: ${this.keeper.stderr}`);
    const ns = readlinkSync(`/proc/${this.keeper.pid}/ns/mnt`);
    this.mountNamespace = ns;

    // KWin answers for KDE's shortcut service itself: its bus starts nothing. GNOME Shell needs
    // the services it starts on demand (settings store, notifications), and a system bus.
    const servicedirs = this.kind === 'gnome' ? ['/tmp/services', '/usr/share/dbus-1/services'] : ['/tmp/services'];
    await this.writeFile('/tmp/session.conf', busConfig('session', 'unix:path=/tmp/session_bus', servicedirs));
    this.bus = this.spawn('session bus', 'dbus-daemon', ['--nofork', '--config-file=/tmp/session.conf']);
    if (this.kind === 'gnome') {
      await this.writeFile('/tmp/system.conf', busConfig('system', 'unix:path=/tmp/system_bus', []));
      this.systemBus = this.spawn('system bus', 'dbus-daemon', ['--nofork', '--config-file=/tmp/system.conf']);
    }
    await waitFor(() => this.nameHasOwner('org.freedesktop.DBus').catch(() => false), { timeout: 10000, what: 'the session bus' });

    if (this.kind === 'kwin') {
      // The installed binary carries a file capability that a container refuses to run.
      await this.exec('cp', ['/usr/bin/kwin_wayland', '/tmp/kwin_wayland']);
      this.waylandDisplay = 'wayland-zizo';
      this.compositor = this.spawn('kwin_wayland', '/tmp/kwin_wayland',
        ['--virtual', '--xwayland', '--socket', this.waylandDisplay, '--width', '1280', '--height', '800']);
      await waitFor(() => this.nameHasOwner('org.kde.kglobalaccel').catch(() => false),
        { timeout: 60000, what: () => `KWin's shortcut service: ${this.compositor.stderr.slice(-1500)}` });
    } else {
      this.waylandDisplay = 'wayland-0';
      this.compositor = this.spawn('gnome-shell', 'gnome-shell', ['--headless', '--wayland', '--virtual-monitor', '1280x800']);
      await waitFor(() => this.nameHasOwner('org.gnome.Shell').catch(() => false),
        { timeout: 60000, what: () => `GNOME Shell: ${this.compositor.stderr.slice(-1500)}` });
    }
    await waitFor(() => this.exec('test', ['-S', '/tmp/.X11-unix/X0']).then(() => true, () => false),
      { timeout: 30000, what: 'XWayland on :0' });
    if (this.kind === 'gnome') {
      // mutter lets only holders of its cookie onto XWayland; the file's name is its own.
      this.xauthority = await waitFor(async () => {
        const name = (await this.exec('ls', ['-A', this.runtimeDir])).split('\n').find((f) => f.startsWith('.mutter-Xwaylandauth.'));
        return name && `${this.runtimeDir}/${name}`;
      }, { timeout: 30000, what: "mutter's XWayland cookie" });
    }
    return this;
  }

  async writeFile(file, text) {
    const p = spawn('nsenter', ['-t', String(this.keeper.pid), ...NSENTER, '--', 'sh', '-c', `cat > '${file}'`], {
      stdio: ['pipe', 'ignore', 'pipe'],
    });
    p.stdin.end(text);
    let said = '';
    p.stderr.on('data', (d) => { said += d; });
    await new Promise((resolve, reject) => p.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`cannot write ${file}: ${said}`)))));
  }

  /** Ends every process of the session, newest first, then whatever they left in its namespace. */
  async stop() {
    for (const p of [...this.procs].reverse()) await p.stop(5000);
    if (this.mountNamespace) {
      // Services that the buses or the compositor started (XWayland, dconf, gjs …) live in the
      // session's namespace and nowhere else.
      for (let round = 0; round < 2; round += 1) {
        const left = [];
        for (const entry of readdirSync('/proc')) {
          if (!/^\d+$/.test(entry) || Number(entry) === this.keeper.pid) continue;
          try {
            if (readlinkSync(`/proc/${entry}/ns/mnt`) === this.mountNamespace) left.push(Number(entry));
          } catch {}
        }
        for (const pid of left) {
          try {
            process.kill(pid, round === 0 ? 'SIGTERM' : 'SIGKILL');
          } catch {}
        }
        if (!left.length) break;
        await grace(1000);
      }
    }
    await this.keeper?.stop(5000);
  }
}

/** Starts a session of `kind` ('kwin' or 'gnome'). */
export async function startWaylandSession(kind) {
  const session = new WaylandSession(kind);
  try {
    return await session.start();
  } catch (error) {
    await session.stop();
    throw error;
  }
}

/** The program's lines about alt+space on standard error. */
export const shortcutLines = (program) => program.stderr.match(/^failed to register shortcut[^\n]*$/gm) ?? [];

