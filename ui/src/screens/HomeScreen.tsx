import type { NewsItem } from '../api/types'
import type { ModeCard, OtherServer, SkinLook, VersionEntry } from '../lib/derive'
import type { PlayState } from '../app/state'
import { Placeholder } from './Placeholder'

export interface HomeScreenProps {
  look: SkinLook
  animateSkin: boolean
  enabledMods: string[]
  play: PlayState
  versions: VersionEntry[]
  selectedVersion: string
  server: { online: boolean; players: number | null } | null
  modes: ModeCard[]
  destination: string
  otherServers: OtherServer[]
  news: NewsItem[]
  onPlay: (mode?: string) => void
  onPlayServer: (address: string) => void
  onManageMods: () => void
  onOpenConsole: () => void
  onSelectVersion: (id: string) => void
  onOpenLink: (url: string) => void
}

export function HomeScreen(_props: HomeScreenProps) {
  return <Placeholder title="Accueil" />
}
