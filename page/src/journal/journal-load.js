import { invoke, sql } from '../host.js';
import { setJournalLoad } from './store.js';

/**
 * Loads the journal once per page: asks for its URL and has the SQL bridge open (and migrate)
 * it. Never rejects: the store's waiters go on either way, and without a journal every store
 * operation takes its no-journal path for the page's lifetime.
 */
export function loadJournal() {
  const load = (async () => {
    try {
      const url = await invoke('get_db_url');
      return await sql.load(url);
    } catch (error) {
      console.error('failed to load database', error);
      return null;
    }
  })();
  setJournalLoad(load);
  return load;
}
