import { invoke } from './host.js';

const status = document.getElementById('today-status');
invoke('get_db_url').then(
  (url) => { status.dataset.dbUrl = url; },
  (e) => console.error('failed to get db url', e),
);
