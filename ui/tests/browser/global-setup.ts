// Builds the page once into .test-dist and serves it on a loopback port for the browser tests.
import { createReadStream, existsSync, statSync } from 'node:fs'
import { createServer, type Server } from 'node:http'
import { extname, join, normalize, resolve } from 'node:path'
import { execFileSync } from 'node:child_process'
import type { TestProject } from 'vitest/node'

const root = resolve(import.meta.dirname, '../..')
export const DIST = join(root, '.test-dist')

const TYPES: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.webp': 'image/webp',
  '.png': 'image/png',
}

// Like the application scheme: an unknown path gets the page itself.
export function serveDist(dir: string): Promise<{ server: Server; url: string }> {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname))
    let file = join(dir, path)
    if (!file.startsWith(dir) || !existsSync(file) || !statSync(file).isFile()) file = join(dir, 'index.html')
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' })
    createReadStream(file).pipe(res)
  })
  return new Promise((ok) =>
    server.listen(0, '127.0.0.1', () => {
      const address = server.address()
      ok({ server, url: `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}/` })
    }),
  )
}

export default async function setup(project: TestProject) {
  if (!process.env.TAVRIN_PAGE_DIST) {
    // A production build, as the launcher embeds it (the test runner's NODE_ENV stays out).
    const env = { ...process.env, NODE_ENV: 'production' }
    execFileSync(process.execPath, [join(root, 'node_modules/vite/bin/vite.js'), 'build', '--outDir', DIST,
      '--emptyOutDir', '--logLevel', 'warn'], { cwd: root, env, stdio: 'inherit' })
  }
  const { server, url } = await serveDist(process.env.TAVRIN_PAGE_DIST ?? DIST)
  project.provide('pageUrl', url)
  return () => new Promise<void>((done) => server.close(() => done()))
}

declare module 'vitest' {
  export interface ProvidedContext {
    pageUrl: string
  }
}
