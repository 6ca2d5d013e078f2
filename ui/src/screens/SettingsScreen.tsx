import type { Settings } from '../api/types'
import type { AccountItem } from '../lib/derive'
import { Placeholder } from './Placeholder'

export type SettingsTab = 'general' | 'game' | 'storage' | 'about' | string

export interface SettingsScreenProps {
  tab: SettingsTab
  settings: Settings
  system: { totalMemoryGb: number; autoMemoryGb: number; java: string | null }
  accounts: AccountItem[]
  storage: {
    parts: { id: string; label: string; bytes: number; color: string }[]
    reclaimable: number
    gameDir: string
  }
  about: { launcher: string; minecraft: string; fabric: string }
  onTab: (tab: SettingsTab) => void
  onChange: (partial: Partial<Settings>) => void
  onUseAccount: (uuid: string) => void
  onRemoveAccount: (uuid: string) => void
  onAddAccount: () => void
  onOpenGameDir: () => void
  onCleanStorage: () => Promise<void>
  onOpenLink: (url: string) => void
}

export function SettingsScreen(_props: SettingsScreenProps) {
  return <Placeholder title="Paramètres" />
}
