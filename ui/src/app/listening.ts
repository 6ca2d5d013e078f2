import { ignoreFailure } from '../lib/ignoreFailure'

// Listens to native events until the returned cleanup runs; a registration that completes
// after it is undone at once.
export function listening(...registrations: Promise<() => void>[]): () => void {
  let alive = true
  const offs: (() => void)[] = []
  for (const registration of registrations)
    ignoreFailure(registration.then((off) => (alive ? offs.push(off) : off())))
  return () => {
    alive = false
    offs.forEach((off) => off())
  }
}
