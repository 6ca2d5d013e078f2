import type { Settings } from '../../api/types'
import type { AccountItem } from '../../lib/derive'

export type SettingsTab = 'general' | 'appearance' | 'game' | 'storage' | 'integrations' | 'about' | string

export interface SettingsScreenProps {
  tab: SettingsTab
  settings: Settings
  system: { totalMemoryGb: number; autoMemoryGb: number; java: string | null }
  accounts: AccountItem[]
  storage: {
    parts: { id: string; label: string; bytes: number; color: string }[]
    reclaimable: number
    gameDir: string
    // The first answer has not come yet.
    measuring?: boolean
  }
  about: { launcher: string; minecraft: string; fabric: string }
  onTab: (tab: SettingsTab) => void
  onChange: (partial: Partial<Settings>) => void
  onUseAccount: (uuid: string) => void
  onRemoveAccount: (uuid: string) => void
  onAddAccount: () => void
  // A sign-in is under way.
  addingAccount?: boolean
  onOpenGameDir: () => void
  onCleanStorage: () => Promise<void>
  onOpenLink: (url: string) => void
}

export type Change = (partial: Partial<Settings>) => void
