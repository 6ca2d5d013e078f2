import { useCallback, useRef } from 'react'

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
