// The game's console: polled while its tab is shown, never two requests at once.
import { useCallback, useEffect, useRef, useState } from 'react'
import type { LauncherApi } from '../api/launcherApi'
import { EMPTY_CONSOLE, lastConsoleId, mergeConsole, type ConsoleState } from '../lib/console'
import { ignoreFailure } from '../lib/ignoreFailure'
import { CONSOLE_POLL_MS } from './state'

export function useConsole(api: LauncherApi, shown: boolean) {
  const [consoleState, setConsoleState] = useState<ConsoleState>(EMPTY_CONSOLE)
  const consoleRef = useRef<ConsoleState>(EMPTY_CONSOLE)
  const inFlight = useRef<Promise<ConsoleState> | null>(null)

  const pollConsole = useCallback((): Promise<ConsoleState> => {
    if (inFlight.current) return inFlight.current
    const snapshot = consoleRef.current
    const request = api
      .gameConsole(lastConsoleId(snapshot))
      .then(
        (batch) => {
          // Cleared while the request ran: its entries are gone.
          if (consoleRef.current !== snapshot) return consoleRef.current
          const next = mergeConsole(snapshot, batch)
          if (next !== snapshot) {
            consoleRef.current = next
            setConsoleState(next)
          }
          return next
        },
        // A failed poll keeps what is shown; the next one asks again.
        () => snapshot,
      )
      .finally(() => {
        inFlight.current = null
      })
    inFlight.current = request
    return request
  }, [api])

  const clearConsole = () =>
    ignoreFailure(
      api.clearConsole().then(() => {
        const held = consoleRef.current
        const next = { session: held.session, running: held.running, entries: [] }
        consoleRef.current = next
        setConsoleState(next)
      }),
    )

  useEffect(() => {
    if (!shown) return
    pollConsole()
    const timer = setInterval(pollConsole, CONSOLE_POLL_MS)
    return () => clearInterval(timer)
  }, [shown, pollConsole])

  return { consoleState, pollConsole, clearConsole }
}

export type GameConsole = ReturnType<typeof useConsole>
