// The one way the page drops a failure on purpose: nothing the user could do about it would
// change (a window button, a link, a measure asked for again later), so nothing is shown.
// The promise returned settles once the call has, and never fails.
export function ignoreFailure(pending: Promise<unknown>): Promise<void> {
  return pending.then(
    () => {},
    () => {},
  )
}
