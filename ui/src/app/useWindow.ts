// The window's state and buttons, for the title bar of every view.
import { useEffect, useState } from 'react'
import type { LauncherApi } from '../api/launcherApi'
import { ignoreFailure } from '../lib/ignoreFailure'
import { listening } from './listening'

export function useWindow(api: LauncherApi) {
  const [maximized, setMaximized] = useState(false)
  useEffect(() => {
    const askMaximized = () => ignoreFailure(api.isMaximized().then((m) => setMaximized(!!m)))
    askMaximized()
    return listening(api.onResized(askMaximized))
  }, [api])
  return {
    maximized,
    onMinimize: () => ignoreFailure(api.minimize()),
    onToggleMaximize: () => ignoreFailure(api.toggleMaximize()),
    onClose: () => ignoreFailure(api.close()),
  }
}

export type WindowFrame = ReturnType<typeof useWindow>
