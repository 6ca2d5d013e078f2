// The launcher's own update: checked once per page life, installed on request or at once.
import { useCallback, useEffect, useRef, useState } from 'react'
import type { LauncherApi } from '../api/launcherApi'
import type { Stored } from '../api/types'
import type { UpdateState } from '../components/overlays/UpdateToast'
import { ignoreFailure } from '../lib/ignoreFailure'
import { listening } from './listening'

export function useUpdate(api: LauncherApi, haveSettings: boolean, storedRef: { current: Stored | null }) {
  const [update, setUpdate] = useState<UpdateState | null>(null)
  const checked = useRef(false)

  const installUpdate = useCallback(() => {
    setUpdate((u) => (u ? { ...u, installing: true, ratio: null, error: undefined } : u))
    api.installUpdate().catch((e: string) => setUpdate((u) => (u ? { ...u, installing: false, error: e } : u)))
  }, [api])

  useEffect(
    () =>
      listening(
        api.onUpdateProgress(({ done, total }) => setUpdate((u) => (u ? { ...u, ratio: total ? done / total : null } : u))),
      ),
    [api],
  )

  useEffect(() => {
    if (!haveSettings || checked.current) return
    checked.current = true
    const auto = !!storedRef.current?.settings.autoUpdate
    ignoreFailure(
      api.checkUpdate().then((info) => {
        if (!info) return
        setUpdate({ info, installing: false, ratio: null })
        if (auto) installUpdate()
      }),
    )
  }, [api, haveSettings, installUpdate, storedRef])

  return { update, installUpdate, dismissUpdate: () => setUpdate(null) }
}

export type Update = ReturnType<typeof useUpdate>
