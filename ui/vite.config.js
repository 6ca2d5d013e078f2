import { execFileSync } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, statSync } from 'node:fs'
import { dirname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'
import tailwindcss from '@tailwindcss/vite'

const here = dirname(fileURLToPath(import.meta.url))

// The page's addresses are build settings: the native build passes them in the environment,
// other builds (tests, development) take the defaults of cmake/settings.cmake.
const PAGE_SETTINGS = ['TAVRIN_SITE_URL', 'TAVRIN_SITE_NAME', 'TAVRIN_AVATAR_URL', 'TAVRIN_DISCORD_INVITE', 'TAVRIN_MODRINTH_SITE_URL']
function pageSettings() {
  const cmake = readFileSync(resolve(here, '../cmake/settings.cmake'), 'utf8')
  const define = {}
  for (const name of PAGE_SETTINGS) {
    const found = cmake.match(new RegExp(`set\\(${name} "([^"]*)"`))
    const value = process.env[name] || (found && found[1])
    if (!value) throw new Error(`build setting ${name} is missing`)
    define[`__${name}__`] = JSON.stringify(value.replace(/\/+$/, ''))
  }
  return define
}

// The pixel font is cut down to the characters the page writes with it (ASCII, no-break space,
// middle dot, the lower-case accented letters, the ellipsis, and the narrow no-break space of
// French numbers, which fonts/subset.py adds) so that it stays under 6 KB. The script runs
// under the system's Python, the one Debian's fontTools is installed for.
const MONOCRAFT_RANGES = 'U+0020-007E,U+00A0,U+00B7,U+00E0-00FF,U+2026,U+202F'
function monocraftSubset() {
  const source = resolve(here, 'fonts/Monocraft.ttf')
  const script = resolve(here, 'fonts/subset.py')
  const target = resolve(here, 'generated/monocraft-subset.woff2')
  const make = () => {
    const newest = Math.max(statSync(source).mtimeMs, statSync(script).mtimeMs)
    if (existsSync(target) && statSync(target).mtimeMs >= newest) return
    mkdirSync(dirname(target), { recursive: true })
    execFileSync('/usr/bin/python3', [script, source, target, MONOCRAFT_RANGES], { stdio: ['ignore', 'ignore', 'inherit'] })
  }
  return { name: 'monocraft-subset', buildStart: make, configureServer: make }
}

// The build goes into the executable; the native build passes --outDir.
export default defineConfig({
  plugins: [monocraftSubset(), react(), tailwindcss()],
  base: '/',
  define: pageSettings(),
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    // The page is one script by design (three.js and skinview3d included): the 3D scene's
    // import() stays inside it, and its modules run on first use.
    chunkSizeWarningLimit: 1500,
    rolldownOptions: { output: { codeSplitting: false } },
    // The logo stays a file of its own: the title bar and the mode cards share it.
    assetsInlineLimit: (file) => (file.endsWith('.webp') ? false : undefined),
  },
  server: { port: 1420, strictPort: true, host: '127.0.0.1' },
  test: {
    projects: [
      // A time of day is shown as the player's own day: the unit tests are read in France's time
      // zone, whatever the machine's.
      {
        extends: true,
        test: { name: 'unit', environment: 'jsdom', include: ['src/**/*.test.{ts,tsx}'], env: { TZ: 'Europe/Paris' } },
      },
      {
        extends: true,
        test: {
          name: 'browser',
          environment: 'node',
          include: ['tests/browser/**/*.test.ts'],
          globalSetup: ['tests/browser/global-setup.ts'],
          testTimeout: 120000,
          hookTimeout: 60000,
          fileParallelism: false,
          // A busy machine may take seconds where an idle one takes milliseconds.
          expect: { poll: { timeout: 15000, interval: 50 } },
        },
      },
      {
        extends: true,
        test: {
          name: 'bench',
          environment: 'node',
          include: process.env.TAVRIN_PAGE_BENCH ? ['bench/**/*_bench.ts'] : [],
          globalSetup: ['tests/browser/global-setup.ts'],
          testTimeout: 600000,
          hookTimeout: 120000,
        },
      },
    ],
  },
})
