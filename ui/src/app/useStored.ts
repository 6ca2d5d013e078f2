// The stored state and the profile in use, with the settings' delayed save.
import { useCallback, useEffect, useRef, useState } from 'react'
import type { LauncherApi } from '../api/launcherApi'
import type { Profile, Settings, Stored } from '../api/types'
import { ignoreFailure } from '../lib/ignoreFailure'
import { SAVE_DELAY_MS } from './state'

export function useStored(api: LauncherApi, showError: (e: unknown) => void) {
  const [stored, setStored] = useState<Stored | null>(null)
  const [profile, setProfile] = useState<Profile | null>(null)
  // Latest values for callbacks that outlive a render (events, timers, replies).
  const storedRef = useRef<Stored | null>(null)
  const profileRef = useRef<Profile | null>(null)
  const saveTimer = useRef<ReturnType<typeof setTimeout> | null>(null)
  // Saves sent and not yet answered, and changes made so far: a read-back of the stored state
  // is older than the held settings while a save runs or when a change came after it was sent.
  const savesRunning = useRef(0)
  const changes = useRef(0)

  const holdStored = useCallback((s: Stored) => {
    storedRef.current = s
    setStored(s)
  }, [])
  const holdProfile = useCallback((p: Profile | null) => {
    profileRef.current = p
    setProfile(p)
  }, [])

  const refreshStored = useCallback(() => {
    const changesBefore = changes.current
    return api.getStored().then((s) => {
      // A change still waiting for its save, or being saved, stays on screen: the read-back predates it.
      const held = storedRef.current
      const unsaved = saveTimer.current !== null || savesRunning.current > 0 || changes.current !== changesBefore
      holdStored(unsaved && held ? { ...s, settings: held.settings } : s)
    })
  }, [api, holdStored])

  // Settings: shown at once, saved whole 300 ms after the last change.
  const changeSettings = useCallback(
    (partial: Partial<Settings>) => {
      const held = storedRef.current
      if (!held) return
      const next = { ...held, settings: { ...held.settings, ...partial } }
      holdStored(next)
      changes.current++
      if (saveTimer.current) clearTimeout(saveTimer.current)
      saveTimer.current = setTimeout(() => {
        saveTimer.current = null
        savesRunning.current++
        api
          .saveSettings(next.settings)
          .catch(showError)
          .finally(() => savesRunning.current--)
      }, SAVE_DELAY_MS)
    },
    [api, holdStored, showError],
  )
  useEffect(
    () => () => {
      if (saveTimer.current) clearTimeout(saveTimer.current)
    },
    [],
  )

  // Zoom and reduced motion, from the first settings on.
  const settings = stored?.settings ?? null
  const scale = settings?.scale
  const animations = settings?.animations
  const haveSettings = settings !== null
  useEffect(() => {
    if (!haveSettings) return
    ignoreFailure(api.setZoom(Number(scale) / 100))
    document.documentElement.classList.toggle('reduce-motion', animations === 'reduced')
  }, [api, haveSettings, scale, animations])

  return { stored, settings, profile, storedRef, profileRef, holdStored, holdProfile, refreshStored, changeSettings }
}

export type StoredState = ReturnType<typeof useStored>
