// alt+space on KDE Plasma, through its shortcut service (org.kde.KGlobalAccel): on an X11 session
// the service is kglobalaccel5 beside the X server; on Wayland KWin serves it itself, and it is
// the only way to a key for the whole desktop. KWin's virtual backend takes no injected input, so
// there the service's own invokeShortcut stands for the key press.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';

import { startDesktop, waitFor } from './lib/desktop.js';
import { hideButtonTooltip, launchPageScripts } from './lib/page.js';
import { sessionUnavailable, shortcutLines, startWaylandSession } from './lib/wayland-session.js';

const ALT_SPACE = '134217760';  // Qt::ALT | Qt::Key_Space
const CTRL_ALT_J = '201326666';  // Qt::CTRL | Qt::ALT | Qt::Key_J
const COMPONENT = 'com.tamsel.app';
const ACTION = `['${COMPONENT}', 'alt+space', 'Quelto Zizo Rerired', 'Show/Hide']`;
const KRUNNER = "['org.kde.krunner.desktop', '_launch', 'KRunner', 'KRunner']";
const TAKEN_LINE = 'failed to register shortcut alt+space: KDE\'s shortcuts give it to KRunner; ' +
  'give "Show/Hide" a key in System Settings (Shortcuts, Quelto Zizo Rerired)';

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
    press: (key = 'alt+space') => desktop.key(key),
    // The program's hide button, whose tooltip names the key that shows the window again.
    tooltip: async () => {
      const started = await launchPageScripts(desktop, { env: { XDG_CURRENT_DESKTOP: 'KDE' } });
      const title = await hideButtonTooltip(started.run);
      await started.probe.stop();
      return title;
    },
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
  test(`KDE, ${name}: the action stays listed while KRunner holds alt+space, and keeps the key the user gives it`, { skip, timeout: 240000 }, async (t) => {
    const kde = await open(t);
    const accel = (method, ...args) => kde.dbus('org.kde.kglobalaccel', '/kglobalaccel', `org.kde.KGlobalAccel.${method}`, ...args);
    const started = async () => {
      const program = kde.launch();
      const window = await kde.window(program);
      // The shortcut's step is done once the action is there.
      await waitFor(async () => /true/.test(await accel('allComponents').then(
        async (out) => out.includes('/component/com_tamsel_app') &&
          kde.dbus('org.kde.kglobalaccel', '/component/com_tamsel_app', 'org.kde.kglobalaccel.Component.isActive'),
      ).catch(() => '')), { what: () => `the program's action: ${program.stderr.slice(-1500)}` });
      return { program, window };
    };
    const invoke = () => kde.dbus('org.kde.kglobalaccel', '/component/com_tamsel_app', 'org.kde.kglobalaccel.Component.invokeShortcut', 'alt+space');
    const toggles = async ({ window }, press) => {
      const shown = (state, what) => waitFor(async () => (await kde.mapState(window)) === state, { what });
      await shown('IsViewable', 'the window shown at start');
      await press();
      await shown('IsUnMapped', 'the window hidden by the shortcut');
      await press();
      await shown('IsViewable', 'the window shown by the shortcut');
    };

    // Plasma's own default: KRunner holds Alt+Space. The program's action is listed all the same,
    // under the program's name, with no key.
    await accel('doRegister', KRUNNER);
    await accel('setShortcut', KRUNNER, `[${ALT_SPACE}]`, '2');
    let run = await started();
    await waitFor(() => shortcutLines(run.program).length, { what: () => `the shortcut line: ${run.program.stderr.slice(-1500)}` });
    assert.deepEqual(shortcutLines(run.program), [TAKEN_LINE]);
    assert.ok(run.program.alive(), 'it runs on without a key');
    assert.equal(await kde.mapState(run.window), 'IsViewable');
    assert.equal((await accel('allActionsForComponent', `['${COMPONENT}']`)).trim(), `([${ACTION}],)`);
    assert.equal((await accel('shortcut', ACTION)).trim(), '([0],)');
    if (kde.tooltip) {
      // One program at a time: a second start would only show the first one's window.
      await run.program.stop();
      assert.equal(await kde.tooltip(), 'Hide to tray');
      run = await started();
    }

    // The user gives it Ctrl+Alt+J in the settings, which set it through the service: the running
    // program answers it at once; every later start listens for that key, says no line, and
    // offers that key.
    await accel('setForeignShortcut', ACTION, `[${CTRL_ALT_J}]`);
    if (kde.press) await toggles(run, () => kde.press('ctrl+alt+j'));
    await run.program.stop();
    for (let start = 0; start < 2; start += 1) {
      run = await started();
      assert.equal((await accel('shortcut', ACTION)).trim(), `([${CTRL_ALT_J}],)`, `start ${start + 1}`);
      await toggles(run, invoke);
      if (kde.press) await toggles(run, () => kde.press('ctrl+alt+j'));
      assert.deepEqual(shortcutLines(run.program), [], run.program.stderr);
      await run.program.stop();
    }
    if (kde.tooltip) assert.equal(await kde.tooltip(), 'Hide to tray (Ctrl+Alt+J)');
  });

  test(`KDE, ${name}: with alt+space free the program's action takes it, and alt+space toggles the window`, { skip, timeout: 240000 }, async (t) => {
    const kde = await open(t);
    const accel = (method, ...args) => kde.dbus('org.kde.kglobalaccel', '/kglobalaccel', `org.kde.KGlobalAccel.${method}`, ...args);

    const program = kde.launch();
    const window = await kde.window(program);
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
