import type { SkinEntry } from '../api/types'
import type { SkinLook } from '../lib/derive'
import type { SkinsStatus } from '../app/state'
import { Placeholder } from './Placeholder'

export interface SkinsScreenProps {
  playerName: string
  look: SkinLook
  animateSkin: boolean
  saved: SkinEntry[]
  defaults: SkinEntry[]
  activeId: string | null
  status: SkinsStatus | null
  onSelect: (skin: SkinEntry) => void
  onAddFile: (file: File) => void
  onRename: (id: string, name: string) => void
  onRemove: (id: string) => void
  onEdit: () => void
}

export function SkinsScreen(_props: SkinsScreenProps) {
  return <Placeholder title="Skins" />
}
