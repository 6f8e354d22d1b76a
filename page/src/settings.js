// The settings window's page: the reminder, its time, start at login and (on macOS) the Dock
// icon. Every change goes to the native side at once, a typed time after a pause; nothing waits
// for an answer and no failure is handled here.
import { app, currentWindow, invoke } from './host.js';
import { element } from './element.js';
import './settings.css';

const TIME_SAVE_DELAY_MS = 400;
const WINDOW_WIDTH = 340;

function labelSpan(text) {
  return element('span', 'settings-label', text);
}

/** A switch: a label holding a checkbox and its slider. */
function toggle() {
  const wrapper = element('label', 'settings-toggle');
  const input = element('input', 'settings-toggle-input');
  input.type = 'checkbox';
  wrapper.append(input, element('span', 'settings-toggle-slider'));
  return { wrapper, input };
}

function row(...children) {
  const node = element('div', 'settings-row');
  node.append(...children);
  return node;
}

/** Grows the window once so that its content fits; it never shrinks it. */
export async function fitToContent() {
  const h = document.documentElement.scrollHeight;
  if (h <= window.innerHeight) return;
  const frame = Math.max(0, window.outerHeight - window.innerHeight);
  await currentWindow.setSize(WINDOW_WIDTH, h + frame);
}

/** Builds the settings page into the document and wires its controls. */
export function startSettingsPage() {
  document.documentElement.classList.add('settings-window-mode');
  document.getElementById('app')?.remove();

  const root = element('div', 'settings-window');
  const body = element('div', 'settings-body');
  root.append(body);

  const reminder = toggle();
  body.append(row(labelSpan('Daily reminder'), reminder.wrapper));

  const time = element('input', 'settings-time-input');
  time.type = 'time';
  const timeRow = row(labelSpan('Reminder time'), time);
  body.append(timeRow, element('div', 'settings-separator'));

  const login = toggle();
  body.append(row(labelSpan('Start at Login'), login.wrapper));

  const showDock = navigator.userAgent.includes('Mac');
  const dock = showDock ? toggle() : null;
  if (dock) {
    body.append(element('div', 'settings-separator'), row(labelSpan('Show in Dock'), dock.wrapper));
  }

  const version = element('div', 'settings-version');
  // The version is the page's first request.
  app.getVersion().then((v) => {
    version.textContent = `v${v}`;
  });
  body.append(version);

  document.body.append(root);

  invoke('get_reminder_settings').then(({ enabled, time: stored }) => {
    reminder.input.checked = enabled === true;
    time.value = stored;
    timeRow.classList.toggle('disabled', enabled === false);
  });
  reminder.input.addEventListener('change', () => {
    const on = reminder.input.checked;
    timeRow.classList.toggle('disabled', !on);
    invoke('set_reminder_enabled', { enabled: on });
  });

  let timeSave = null;
  time.addEventListener('input', () => {
    clearTimeout(timeSave);
    timeSave = setTimeout(() => {
      timeSave = null;
      invoke('set_reminder_time', { time: time.value });
    }, TIME_SAVE_DELAY_MS);
  });

  invoke('get_autostart_enabled').then((on) => {
    login.input.checked = on === true;
  });
  login.input.addEventListener('change', () => {
    invoke('set_autostart_enabled', { enabled: login.input.checked });
  });

  if (dock) {
    invoke('get_dock_enabled').then((on) => {
      dock.input.checked = on === true;
    });
    dock.input.addEventListener('change', () => {
      invoke('set_dock_enabled', { enabled: dock.input.checked });
    });
  }

  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') currentWindow.close();
  });

  requestAnimationFrame(() => {
    fitToContent();
  });
}
