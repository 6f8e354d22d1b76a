import { createLogger, defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';

// Every warning is counted; a strict build (ZIZO_WERROR=1, which the build's ZIZO_WERROR option
// passes, as CI has it) fails once the bundle is written if there was one, so none creeps in.
const logger = createLogger('warn');
let warnings = 0;
for (const method of ['warn', 'warnOnce']) {
  const print = logger[method];
  logger[method] = (message, options) => {
    warnings += 1;
    print(message, options);
  };
}
const failOnWarning = {
  name: 'zizo-fail-on-warning',
  apply: 'build',
  closeBundle() {
    if (process.env.ZIZO_WERROR === '1' && warnings > 0)
      throw new Error(`the page's build gave ${warnings} warning(s); a strict build takes none`);
  },
};

// The page is embedded into the program, so the build is a plain static bundle:
// one module script and one stylesheet under /assets/ with content-hashed names.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/',
  logLevel: 'warn',
  customLogger: logger,
  plugins: [failOnWarning],
  build: {
    outDir: fileURLToPath(new URL('../dist', import.meta.url)),
    emptyOutDir: true,
    modulePreload: false,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    target: 'es2022',
    rollupOptions: { output: { assetFileNames: 'assets/index-[hash][extname]' } },
  },
});
