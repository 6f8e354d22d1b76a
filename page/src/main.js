import { currentWindow, invoke } from './host.js';
import { startSettingsPage } from './settings.js';

if (currentWindow.label === 'settings') {
  startSettingsPage();
} else {
  const status = document.getElementById('today-status');
  invoke('get_db_url').then(
    (url) => { status.dataset.dbUrl = url; },
    (e) => console.error('failed to get db url', e),
  );
}
