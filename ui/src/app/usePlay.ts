// A game started from the page: its install progress, its run, and the crash it may end in.
import { useEffect, useState } from 'react'
import type { LauncherApi } from '../api/launcherApi'
import { formatConsoleLines, type ConsoleState } from '../lib/console'
import { ignoreFailure } from '../lib/ignoreFailure'
import { useLatest } from '../lib/useLatest'
import { useNewestCall } from '../lib/useNewestCall'
import { listening } from './listening'
import { CONSOLE_CATCH_UP_POLLS, CRASH_LOG_LINES, type CrashState, type PlayState } from './state'

export function usePlay(api: LauncherApi, pollConsole: () => Promise<ConsoleState>, refreshStored: () => Promise<void>) {
  const [play, setPlay] = useState<PlayState>({ kind: 'ready' })
  const [crash, setCrash] = useState<CrashState | null>(null)

  const onGameExited = (code: number | null | undefined) => {
    setPlay({ kind: 'ready' })
    ignoreFailure(refreshStored())
    if (code === 0) return
    // The crash log is the console's last lines: a page far behind asks until it has them all.
    const catchUp = async () => {
      let held = await pollConsole()
      for (let i = 1; i < CONSOLE_CATCH_UP_POLLS; i++) {
        const next = await pollConsole()
        if (next === held) break
        held = next
      }
      return held
    }
    catchUp().then((c) => setCrash({ code: code ?? null, log: formatConsoleLines(c.entries.slice(-CRASH_LOG_LINES)) }))
  }
  const gameExited = useLatest(onGameExited)

  useEffect(
    () =>
      listening(
        api.onInstallProgress((progress) =>
          setPlay((p) => (p.kind === 'installing' ? { kind: 'installing', progress } : p)),
        ),
        api.onGameExited((code) => gameExited.current(code)),
      ),
    [api, gameExited],
  )

  // A launch whose game has exited may answer after a relaunch: the state is the relaunch's.
  const newestLaunch = useNewestCall()
  const playRef = useLatest(play)
  const runPlay = (call: () => Promise<unknown>) => {
    // One launch at a time, as the play button allows: "Relancer" may come after the player
    // has already started again, and the launcher would refuse a second one.
    if (playRef.current.kind !== 'ready') return
    const current = newestLaunch()
    setPlay({ kind: 'installing' })
    call().then(
      // A game that ended at once may have reported its exit before this reply.
      () => current() && setPlay((p) => (p.kind === 'installing' ? { kind: 'running' } : p)),
      (e) => current() && setPlay({ kind: 'ready', error: String(e) }),
    )
  }
  const playMode = (mode?: string | null) => runPlay(() => api.play(mode ?? null))
  const playServer = (address: string) => runPlay(() => api.playServer(address))

  return { play, crash, setCrash, playMode, playServer }
}

export type Play = ReturnType<typeof usePlay>
