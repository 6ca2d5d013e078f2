// The player's own mods: listed each time the Mods tab is shown, changed one by one.
import { useEffect, useMemo, useRef, useState } from 'react'
import type { LauncherApi } from '../api/launcherApi'
import type { PersonalMod } from '../api/types'
import { fileBytes } from '../lib/files'
import { useNewestAnswer } from '../lib/useNewestCall'

export function usePersonalMods(api: LauncherApi, shown: boolean, showError: (e: unknown) => void) {
  const [personal, setPersonal] = useState<PersonalMod[]>([])
  // The switches pressed since the oldest listing that may still be taken: the launcher reads
  // the switched-off mods when a listing begins, and a listing takes seconds (Modrinth).
  const switched = useRef<{ id: string; enabled: boolean }[]>([])
  // Only the newest listing is shown: an older one may predate a removal or an update.
  const reload = useNewestAnswer(
    () => {
      const since = switched.current.length
      return api.personalMods().then((list) => ({ list, since }))
    },
    ({ list, since }) => {
      // Anything but a list (a null answer) reads as no personal mods, not a blank page.
      let mods = Array.isArray(list) ? list : []
      for (const { id, enabled } of switched.current.slice(since)) mods = mods.map((m) => (m.id === id ? { ...m, enabled } : m))
      // No older listing is taken after this one.
      switched.current = []
      setPersonal(mods)
    },
    showError,
  )
  useEffect(() => {
    if (shown) reload()
  }, [shown, reload])

  const toggle = (id: string, enabled: boolean) => {
    switched.current.push({ id, enabled })
    setPersonal((list) => list.map((m) => (m.id === id ? { ...m, enabled } : m)))
    api.setPersonalModEnabled(id, enabled).catch(showError)
  }
  const addFiles = async (files: File[]) => {
    const failures: string[] = []
    for (const file of files) {
      try {
        await api.addPersonalMod(await fileBytes(file), file.name)
      } catch (e) {
        failures.push(String(e))
      }
    }
    if (failures.length) showError(failures.join(' '))
    reload()
  }
  const updateMod = (id: string) => {
    api.updatePersonalMod(id).then(reload).catch(showError)
  }
  const removeMod = (id: string) => {
    api.removePersonalMod(id).then(reload).catch(showError)
  }
  const modrinth = useMemo(
    () => ({
      search: (query: string, offset: number) => api.searchModrinth(query, offset),
      project: (project: string) => api.modrinthProject(project),
      onInstall: (projectId: string) => api.installModrinthMod(projectId).then(() => reload()).then(() => {}),
    }),
    [api, reload],
  )

  return { personal, toggle, addFiles, updateMod, removeMod, modrinth }
}

export type PersonalMods = ReturnType<typeof usePersonalMods>
