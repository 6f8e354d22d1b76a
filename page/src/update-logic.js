// The update banner's pure rules: the check target, the button's label through a download.

export const CHECK_INTERVAL_MS = 14_400_000;
export const FAILURE_PAUSE_MS = 2_000;
export const MAC_TARGET = 'darwin-universal';

/** The platform test: a web view whose platform string names a Mac. */
export function isMacPlatform(platform) {
  return String(platform ?? '').toLowerCase().includes('mac');
}

/** The check's arguments: a target on a Mac, none elsewhere (the updater picks its own keys). */
export function checkOptions(platform) {
  return isMacPlatform(platform) ? { target: MAC_TARGET } : {};
}

/** "n%" for received of total bytes, rounded half up and never clamped; null without a total. */
export function progressLabel(received, total) {
  if (!(total > 0)) return null;
  // Whole numbers only: (received * 100 / total) + 1/2, floored, without float drift at halves.
  return `${Math.floor((200 * received + total) / (2 * total))}%`;
}

export function initialDownload() {
  return { received: 0, total: 0, label: 'Downloading...', enabled: false, state: 'downloading' };
}

/** The download's state after one channel event. */
export function applyDownloadEvent(download, message) {
  const next = { ...download };
  switch (message?.event) {
    case 'Started':
      next.total = message.data?.contentLength ?? 0;
      break;
    case 'Progress': {
      next.received += message.data?.chunkLength ?? 0;
      const label = progressLabel(next.received, next.total);
      if (label !== null) {
        next.label = label;
        next.state = 'progress';
      }
      break;
    }
    case 'Finished':
      next.label = 'Restart';
      next.enabled = true;
      next.state = 'restart';
      break;
    default:
      break;
  }
  return next;
}
