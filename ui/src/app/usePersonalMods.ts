// The player's own mods: listed each time the Mods tab is shown, changed one by one.
import { useEffect, useMemo, useState } from 'react'
import type { LauncherApi } from '../api/launcherApi'
import type { PersonalMod } from '../api/types'
import { fileBytes } from '../lib/files'
import { useNewestAnswer } from '../lib/useNewestCall'

export function usePersonalMods(api: LauncherApi, shown: boolean, showError: (e: unknown) => void) {
  const [personal, setPersonal] = useState<PersonalMod[]>([])
  // Only the newest listing is shown: an older one may predate a removal or an update.
  const reload = useNewestAnswer(
    () => api.personalMods(),
    // Anything but a list (a null answer) reads as no personal mods, not a blank page.
    (list) => setPersonal(Array.isArray(list) ? list : []),
    showError,
  )
  useEffect(() => {
    if (shown) reload()
  }, [shown, reload])

  const toggle = (id: string, enabled: boolean) => {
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
