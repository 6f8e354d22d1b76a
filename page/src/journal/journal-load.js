import { invoke, sql } from '../host.js';
import { STATEMENTS, setJournalLoad } from './store.js';

/**
 * Loads the journal once per page: asks for its URL and has the SQL bridge open (and migrate)
 * it. Never rejects: the store's waiters go on either way, and without a journal every store
 * operation takes its no-journal path for the page's lifetime.
 */
export function loadJournal() {
  const load = (async () => {
    try {
      const url = await invoke('get_db_url');
      const db = await sql.load(url);
      // Without its index the journal is read more slowly, not less well.
      await sql.execute(db, STATEMENTS.dayIndex, []).catch((error) => console.error('failed to index the journal', error));
      return db;
    } catch (error) {
      console.error('failed to load database', error);
      return null;
    }
  })();
  setJournalLoad(load);
  return load;
}
