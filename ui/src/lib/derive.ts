// Values the frame derives from what it holds, on every render.
import type {
  CatalogueMod,
  Manifest,
  ModeStatus,
  Profile,
  RecentServer,
  RecentVote,
  NewsItem,
  Settings,
  SiteFeed,
  SkinLibrary,
  StorageUsage,
  Stored,
  SystemInfo,
} from '../api/types'

export interface AccountItem {
  profile: { uuid: string; name: string }
  skin: string | null
  active: boolean
}

export interface SkinLook {
  texture: string
  model: string
  cape: { id: string; name: string; texture: string } | null
}

export interface CatalogueItem {
  id: string
  name: string
  description: string
  category: string
  version: string | null
  icon: string | null
  available: boolean
  enabled: boolean
}

export interface VersionEntry {
  id: string
  loader: string
  server: boolean
  joinable: boolean
  installed: boolean
  sizeMb: number | null
  mods: number
}

export interface ModeCard {
  id: string
  name: string
  icon: string | null
  // null: offline; undefined: no status known
  players: number | null | undefined
  quickPlay: boolean
}

export interface OtherServer {
  address: string
  name: string
  icon: string | null
}

export interface FeedState {
  news: NewsItem[] | null
  modes: ModeStatus[] | null
  votes: RecentVote[] | null
}

export const EMPTY_FEED: FeedState = { news: null, modes: null, votes: null }

export const DEFAULT_SETTINGS: Settings = {
  startWithSystem: false,
  keepInTray: true,
  autoUpdate: true,
  betaChannel: false,
  systemNotifications: true,
  scale: 100,
  animations: 'system',
  animatedSkin: true,
  showVotes: true,
  memoryAuto: true,
  memoryGb: 4,
  fullscreen: false,
  onLaunch: 'minimize',
  javaArgs: '',
  discordPresence: true,
  crashReports: false,
  enabledMods: null,
}

export function accountItems(stored: Stored | null): AccountItem[] {
  if (!stored) return []
  return stored.accounts.map((a) => ({
    profile: { uuid: a.uuid, name: a.name },
    skin: a.skinUrl,
    active: a.uuid === stored.activeAccount,
  }))
}

export function skinLook(profile: Profile | null, skins: SkinLibrary): SkinLook {
  const steve = skins.defaults.find((s) => s.id === 'default-steve')
  const cape = profile?.capes.find((c) => c.active)
  return {
    texture: profile?.skin?.url ?? steve?.texture ?? '',
    model: profile?.skin?.model ?? 'classic',
    cape: cape ? { id: cape.id, name: cape.name, texture: cape.url } : null,
  }
}

export function defaultMods(catalogue: Manifest | null): string[] {
  if (!catalogue) return []
  return catalogue.mods.filter((m) => m.default && !m.hidden && m.available).map((m) => m.id)
}

export function effectiveEnabled(settings: Settings | null, defaults: string[]): string[] {
  return settings?.enabledMods ?? defaults
}

export function catalogueItems(catalogue: Manifest | null, enabled: string[]): CatalogueItem[] {
  if (!catalogue) return []
  const on = new Set(enabled)
  return catalogue.mods
    .filter((m: CatalogueMod) => !m.hidden && !!m.category)
    .map((m) => ({
      id: m.id,
      name: m.name,
      description: m.description ?? '',
      category: m.category as string,
      version: m.version,
      icon: m.icon,
      available: m.available,
      enabled: on.has(m.id),
    }))
}

export function versionEntries(
  catalogue: Manifest | null,
  system: SystemInfo | null,
  items: CatalogueItem[],
): VersionEntry[] {
  if (!catalogue)
    return [{ id: '…', loader: 'Fabric', server: true, joinable: true, installed: false, sizeMb: null, mods: 0 }]
  return [
    {
      id: catalogue.minecraft.version,
      loader: `Fabric ${catalogue.fabric.loader}`,
      server: true,
      joinable: true,
      installed: system?.java != null,
      sizeMb: null,
      mods: items.filter((i) => i.available).length,
    },
  ]
}

export function networkHosts(catalogue: Manifest | null): string[] {
  if (!catalogue) return []
  const hosts = [catalogue.server.host]
  for (const m of catalogue.modes) if (m.host) hosts.push(m.host)
  return hosts
}

// Lower-cased, without a trailing port and a trailing dot, the address is the network's when
// it is one of its hosts or below one of them.
export function isNetworkHost(address: string, hosts: readonly string[]): boolean {
  const name = address.toLowerCase().replace(/:\d+$/, '').replace(/\.$/, '')
  return hosts.some((h) => name === h || name.endsWith(`.${h}`))
}

export function otherServers(
  catalogue: Manifest | null,
  recent: RecentServer[],
  favicons: Record<string, string>,
): OtherServer[] {
  if (!catalogue) return []
  const hosts = networkHosts(catalogue)
  return recent
    .filter((s) => !isNetworkHost(s.address, hosts))
    .slice(0, 3)
    .map((s) => ({ address: s.address, name: s.name, icon: favicons[s.address] ?? null }))
}

export function modePlayers(feed: FeedState, id: string): number | null | undefined {
  const status = feed.modes?.find((m) => m.id === id)
  if (!status || status.online === null || status.online === undefined) return undefined
  return status.online ? status.players : null
}

export function modeCards(catalogue: Manifest | null, feed: FeedState): ModeCard[] {
  if (!catalogue) return []
  return catalogue.modes.map((m) => ({
    id: m.id,
    name: m.name,
    icon: m.image,
    players: modePlayers(feed, m.id),
    quickPlay: !!m.host,
  }))
}

// A reply part that is null keeps what was held.
export function mergeFeed(held: FeedState, reply: SiteFeed): FeedState {
  return {
    news: reply.news ?? held.news,
    modes: reply.modes ?? held.modes,
    votes: reply.votes ?? held.votes,
  }
}

export function machineSummary(system: SystemInfo | null, settings: Settings) {
  return {
    summary: system ? `${system.totalMemoryGb} Go de mémoire` : 'Configuration détectée au premier lancement',
    memoryGb: settings.memoryAuto ? (system?.autoMemoryGb ?? 4) : settings.memoryGb,
  }
}

export const STORAGE_COLORS: Record<string, string> = {
  assets: '#52a96c',
  java: '#d9a441',
  minecraft: '#5aafd6',
  mods: '#a57bc9',
  worlds: '#e08a4d',
  screenshots: '#8a8477',
}

export function storageView(storage: StorageUsage | null) {
  return {
    parts: (storage?.parts ?? [])
      .filter((p) => p.bytes > 0)
      .map((p) => ({ ...p, color: STORAGE_COLORS[p.id] ?? '#8a8477' })),
    reclaimable: storage?.reclaimable ?? 0,
    gameDir: storage?.gameDir ?? '',
  }
}

export function systemView(system: SystemInfo | null) {
  return {
    totalMemoryGb: system?.totalMemoryGb ?? 8,
    autoMemoryGb: system?.autoMemoryGb ?? 4,
    java: system?.java ?? null,
  }
}
