// The update check and its banner on the main page: a check at once and every four hours, a
// banner for a newer release whose button downloads, installs and restarts.
import './update.css';
import { invoke, process, updater } from './host.js';
import { bannerFlag, setBannerFlag } from './journal/state.js';
import { BANNER_EXTRA, resizeWindow, windowHeight } from './journal/window-height.js';
import {
  CHECK_INTERVAL_MS,
  FAILURE_PAUSE_MS,
  applyDownloadEvent,
  checkOptions,
  initialDownload,
} from './update-logic.js';

function removeBanner() {
  document.getElementById('update-banner')?.remove();
  document.getElementById('app')?.classList.remove('has-update-banner');
  if (bannerFlag()) {
    setBannerFlag(false);
    resizeWindow(windowHeight());
  }
}

function showBanner(release) {
  removeBanner();
  const app = document.getElementById('app');
  if (!app) return;

  const banner = document.createElement('div');
  banner.id = 'update-banner';
  const text = document.createElement('span');
  text.className = 'update-banner-text';
  text.textContent = `Update v${release.version} available`;
  const actions = document.createElement('div');
  actions.className = 'update-banner-actions';
  const button = document.createElement('button');
  button.className = 'update-banner-btn';
  const dismiss = document.createElement('button');
  dismiss.className = 'update-banner-dismiss';
  dismiss.textContent = '\u00d7';
  dismiss.setAttribute('aria-label', 'Dismiss');
  actions.append(button, dismiss);
  banner.append(text, actions);

  let state = 'update';
  let installation = null; // the running download-and-install call of this banner
  const show = (label, enabled, next) => {
    button.textContent = label;
    button.disabled = !enabled;
    state = next;
  };
  show('Update', true, 'update');

  const download = () => {
    let progress = initialDownload();
    show(progress.label, progress.enabled, progress.state);
    installation = release.downloadAndInstall((message) => {
      progress = applyDownloadEvent(progress, message);
      show(progress.label, progress.enabled, progress.state);
    });
    installation.catch((e) => {
      console.error('update failed', e);
      show('Failed', true, 'failed');
      setTimeout(() => show('Retry', true, 'retry'), FAILURE_PAUSE_MS);
    });
  };

  const restart = async () => {
    // Never end the process while the installation still runs; a failed one shows "Failed".
    try {
      await installation;
    } catch {
      return;
    }
    try {
      await invoke('refresh_icon_registration');
    } catch (e) {
      console.error('icon re-registration failed', e);
    }
    process.relaunch().catch(() => {});
  };

  button.addEventListener('click', () => {
    if (state === 'update') download();
    else if (state === 'restart') restart();
    else if (state === 'retry') showBanner(release);
  });
  dismiss.addEventListener('click', () => removeBanner());

  app.insertBefore(banner, app.firstChild);
  app.classList.add('has-update-banner');
  setBannerFlag(true);
  resizeWindow(windowHeight() + BANNER_EXTRA);
}

async function checkForUpdate() {
  let release;
  try {
    release = await updater.check(checkOptions(navigator.platform));
  } catch (e) {
    console.error('failed to check for updates', e);
    return;
  }
  if (release) showBanner(release);
}

/** Starts the update checks: one at once, then one every four hours, none waited for. */
export function startUpdateCheck() {
  checkForUpdate();
  setInterval(checkForUpdate, CHECK_INTERVAL_MS);
}
