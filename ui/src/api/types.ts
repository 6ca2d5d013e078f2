// The records the page reads from the launcher's replies and events.

export type Animations = 'system' | 'reduced' | string
export type OnLaunch = 'minimize' | 'quit' | 'keep' | string

export interface Settings {
  startWithSystem: boolean
  keepInTray: boolean
  autoUpdate: boolean
  betaChannel: boolean
  systemNotifications: boolean
  scale: number
  animations: Animations
  animatedSkin: boolean
  showVotes: boolean
  memoryAuto: boolean
  memoryGb: number
  fullscreen: boolean
  onLaunch: OnLaunch
  javaArgs: string
  discordPresence: boolean
  crashReports: boolean
  enabledMods: string[] | null
}

export interface AccountRef {
  uuid: string
  name: string
  skinUrl: string | null
}

export interface RecentServer {
  address: string
  name: string
}

export interface Stored {
  settings: Settings
  accounts: AccountRef[]
  activeAccount: string | null
  onboarded: boolean
  recentServers: RecentServer[]
}

export interface SkinInfo {
  url: string
  model: string
}

export interface CapeInfo {
  id: string
  name: string
  url: string
  active: boolean
}

export interface Profile {
  uuid: string
  name: string
  skin: SkinInfo | null
  capes: CapeInfo[]
}

export interface Mode {
  id: string
  name: string
  image: string | null
  host: string | null
}

export interface CatalogueMod {
  id: string
  name: string
  description: string | null
  version: string | null
  category: string | null
  available: boolean
  hidden: boolean
  default: boolean
  icon: string | null
}

export interface Manifest {
  minecraft: { version: string }
  fabric: { loader: string }
  server: { host: string }
  modes: Mode[]
  mods: CatalogueMod[]
}

export interface ServerStatus {
  online: boolean
  players: number | null
  max: number | null
  favicon: string | null
}

export interface NewsItem {
  title: string
  excerpt: string
  image: string | null
  url: string
  publishedAt: string
}

export interface ModeStatus {
  id: string
  online: boolean | null
  players: number | null
}

export interface RecentVote {
  player: string
  votedAt: string
}

export interface SiteFeed {
  news: NewsItem[] | null
  modes: ModeStatus[] | null
  votes: RecentVote[] | null
}

export interface SystemInfo {
  totalMemoryGb: number
  autoMemoryGb: number
  java: string | null
  launcher: string
  store: boolean
}

export interface StoragePart {
  id: string
  label: string
  bytes: number
}

export interface StorageUsage {
  parts: StoragePart[]
  reclaimable: number
  gameDir: string
}

export type ConsoleLevel = 'info' | 'warn' | 'error'

export interface ConsoleEntry {
  id: number
  time: number | null
  level: ConsoleLevel
  thread: string | null
  logger: string | null
  message: string | null
  throwable: string | null
}

export interface ConsoleBatch {
  session: number
  running: boolean
  entries: ConsoleEntry[]
}

export interface UpdateInfo {
  version: string
}

export interface SkinEntry {
  id: string
  name: string
  model: string
  texture: string
}

export interface SkinLibrary {
  library: SkinEntry[]
  defaults: SkinEntry[]
}

export type ModStatus =
  | { kind: 'ok' }
  | { kind: 'update'; builtFor: string; version: string }
  | { kind: 'outdated'; builtFor: string }
  | { kind: 'loader'; loader: string }

export interface PersonalMod {
  id: string
  name: string
  version: string | null
  filename: string
  source: string | null
  projectId: string | null
  enabled: boolean
  status: ModStatus
}

export type InstallPhase = 'java' | 'libraries' | 'assets' | 'mods'

export interface InstallProgress {
  phase: InstallPhase | string
  done: number
  total: number
}

export interface UpdateProgress {
  done: number
  total: number | null
}

// Modrinth replies are handed to the screens that show them, unread here.
export type ModrinthSearch = unknown
export type ModrinthProject = unknown
