import type { ModrinthProject, ModrinthSearch, PersonalMod } from '../api/types'
import type { CatalogueItem } from '../lib/derive'
import { Placeholder } from './Placeholder'

export type ModsView = 'catalogue' | 'personal'

export interface ModsScreenProps {
  view: ModsView
  mods: CatalogueItem[]
  minecraftVersion: string
  personal: PersonalMod[]
  modrinth: {
    search: (query: string, offset: number) => Promise<ModrinthSearch>
    onInstall: (projectId: string) => Promise<void>
    project: (project: string) => Promise<ModrinthProject>
  }
  onView: (view: ModsView) => void
  onToggle: (id: string, enabled: boolean) => void
  onTogglePersonal: (id: string, enabled: boolean) => void
  onUpdatePersonal: (id: string) => void
  onRemovePersonal: (id: string) => void
  onAddFiles: (files: File[]) => void
  onOpenLink: (url: string) => void
}

export function ModsScreen(_props: ModsScreenProps) {
  return <Placeholder title="Mods" />
}
