import { useCallback, useRef } from 'react'
import { useLatest } from './useLatest'

// Calls of one kind run side by side in the launcher and may answer in any order. Each call
// takes a ticket; the ticket says, when the answer comes, whether a newer call has been made
// since, in which case the answer is out of date.
export function useNewestCall() {
  const last = useRef(0)
  return useCallback(() => {
    const ticket = ++last.current
    return () => ticket === last.current
  }, [])
}

// A call whose answer (or failure, when `fail` is given) is taken only while no newer call has
// been made. Without `fail`, a failure goes to the caller. The returned function is stable.
export function useNewestAnswer<T>(ask: () => Promise<T>, take: (value: T) => void, fail?: (e: unknown) => void) {
  const newest = useNewestCall()
  const handlersRef = useLatest({ ask, take, fail })
  return useCallback(() => {
    const current = newest()
    return handlersRef.current.ask().then(
      (value) => {
        if (current()) handlersRef.current.take(value)
      },
      (e: unknown) => {
        const fail = handlersRef.current.fail
        if (!fail) throw e
        if (current()) fail(e)
      },
    )
  }, [newest, handlersRef])
}
