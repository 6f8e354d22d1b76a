// alt+space on KDE Plasma, through its shortcut service (org.kde.KGlobalAccel): on an X11 session
// the service is kglobalaccel5 beside the X server; on Wayland KWin serves it itself, and it is
// the only way to a key for the whole desktop. KWin's virtual backend takes no injected input, so
// there the service's own invokeShortcut stands for the key press.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';

import { startDesktop, waitFor } from './lib/desktop.js';
import { sessionUnavailable, shortcutLines, startWaylandSession } from './lib/wayland-session.js';

const ALT_SPACE = '134217760';  // Qt::ALT | Qt::Key_Space
const COMPONENT = 'com.tamsel.app';
const ACTION = `['${COMPONENT}', 'alt+space', 'Quelto Zizo Rerired', 'Quelto Zizo Rerired']`;
const KRUNNER = "['org.kde.krunner.desktop', '_launch', 'KRunner', 'KRunner']";
const TAKEN_LINE = 'failed to register shortcut alt+space: KDE\'s shortcuts give it to "KRunner" of KRunner; ' +
  'free it in System Settings (Shortcuts) and restart';

// Plasma's X11 session: the program's desktop as the other desktop tests have it, with KDE's
// service on its bus and the session named KDE.
async function x11Session(t) {
  const desktop = await startDesktop({ windowManager: 'metacity' });
  t.after(() => desktop.stop());
  desktop.spawn('kglobalaccel5', '/usr/bin/kglobalaccel5', [], { env: { QT_QPA_PLATFORM: 'xcb' } });
  await desktop.waitForBusName('org.kde.kglobalaccel');
  return {
    dbus: (...args) => desktop.dbusCall(...args),
    launch: () => desktop.launch({ env: { XDG_CURRENT_DESKTOP: 'KDE' } }),
    window: async (program) => Number(await desktop.waitForWindow({ pid: program.pid })),
    mapState: (id) => desktop.mapState(id),
    active: () => desktop.activeWindow(),
    press: () => desktop.key('alt+space'),
  };
}

async function waylandSession(t) {
  const kde = await startWaylandSession('kwin');
  t.after(() => kde.stop());
  return {
    dbus: (...args) => kde.dbus(...args),
    launch: () => kde.launch(),
    window: (program) => kde.programWindow(program),
    mapState: (id) => kde.mapState(id),
    active: async () => Number((await kde.exec('xdotool', ['getactivewindow'])).trim()),
  };
}

const sessions = [
  ['an X11 session with kglobalaccel5', x11Session,
    existsSync('/usr/bin/kglobalaccel5') ? undefined : 'kglobalaccel5 is not installed (libkf5globalaccel-bin; scripts/setup --tests)'],
  ['KWin on Wayland', waylandSession, sessionUnavailable('kwin')],
];

for (const [name, open, skip] of sessions) {
  test(`KDE, ${name}: taken by KRunner the one line says so; freed, alt+space toggles the window`, { skip, timeout: 240000 }, async (t) => {
    const kde = await open(t);
    const accel = (method, ...args) => kde.dbus('org.kde.kglobalaccel', '/kglobalaccel', `org.kde.KGlobalAccel.${method}`, ...args);

    // Plasma's own default: KRunner holds Alt+Space.
    await accel('doRegister', KRUNNER);
    await accel('setShortcut', KRUNNER, `[${ALT_SPACE}]`, '2');
    let program = kde.launch();
    let window = await kde.window(program);
    await waitFor(() => shortcutLines(program).length, { what: () => `the shortcut line: ${program.stderr.slice(-1500)}` });
    assert.deepEqual(shortcutLines(program), [TAKEN_LINE]);
    assert.ok(program.alive(), 'it runs on without the shortcut');
    assert.equal(await kde.mapState(window), 'IsViewable');
    assert.match(await accel('shortcut', ACTION), /@ai \[\]|\(\[\],\)/, 'no key of the program\'s stays behind');
    await program.stop();

    // Freed in the settings: the next start takes it.
    await accel('unRegister', KRUNNER);
    program = kde.launch();
    window = await kde.window(program);
    await waitFor(async () => (await accel('shortcut', ACTION)).includes(ALT_SPACE), { what: 'the program\'s alt+space with the service' });
    const component = (await accel('getComponent', COMPONENT)).match(/objectpath '([^']+)'/)[1];
    const invoke = () => kde.dbus('org.kde.kglobalaccel', component, 'org.kde.kglobalaccel.Component.invokeShortcut', 'alt+space');
    const shown = (state, what) => waitFor(async () => (await kde.mapState(window)) === state, { what });
    await shown('IsViewable', 'the window shown at start');
    await invoke();
    await shown('IsUnMapped', 'the window hidden by alt+space');
    await invoke();
    await shown('IsViewable', 'the window shown by alt+space');
    // Shown with the focus, as from any other application.
    await waitFor(async () => (await kde.active()) === window, { what: 'the shown window to have the focus' });
    if (kde.press) {
      // The key itself, which the service grabs on the X server.
      await kde.press();
      await shown('IsUnMapped', 'the window hidden by the key');
      await kde.press();
      await shown('IsViewable', 'the window shown by the key');
    }
    assert.deepEqual(shortcutLines(program), [], program.stderr);

    // At the end of the run the action is no longer present.
    await program.stop();
    assert.match(await kde.dbus('org.kde.kglobalaccel', component, 'org.kde.kglobalaccel.Component.isActive'), /false/);
  });
}
