import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';

// The page is embedded into the program, so the build is a plain static bundle:
// one module script and one stylesheet under /assets/ with content-hashed names.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/',
  logLevel: 'warn',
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
