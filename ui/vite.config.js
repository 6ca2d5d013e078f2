import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'

// The build goes into the executable; the native build passes --outDir.
export default defineConfig({
  plugins: [react()],
  base: '/',
  build: { outDir: '../dist', emptyOutDir: true },
  server: { port: 1420, strictPort: true, host: '127.0.0.1' },
  test: { environment: 'jsdom' },
})
