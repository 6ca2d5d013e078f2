import { useLayoutEffect, useRef } from 'react'

// The value of the last commit, for callbacks that outlive a render (events, timers, replies).
export function useLatest<T>(value: T) {
  const ref = useRef(value)
  useLayoutEffect(() => {
    ref.current = value
  })
  return ref
}
