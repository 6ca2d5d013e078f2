import { describe, expect, it } from 'vitest'
import type { Manifest, Profile, Stored } from '../api/types'
import {
  DEFAULT_SETTINGS,
  EMPTY_FEED,
  accountItems,
  catalogueItems,
  defaultMods,
  effectiveEnabled,
  isNetworkHost,
  machineSummary,
  mergeFeed,
  modeCards,
  modePlayers,
  otherServers,
  skinLook,
  storageView,
  versionEntries,
} from './derive'

const mod = (id: string, over: object = {}) => ({
  id,
  name: id.toUpperCase(),
  description: null,
  version: '1.0',
  category: 'perf',
  available: true,
  hidden: false,
  default: true,
  icon: null,
  ...over,
})

const catalogue: Manifest = {
  minecraft: { version: '1.21.4' },
  fabric: { loader: '0.16.10' },
  server: { host: 'play.tavringames.fr' },
  modes: [
    { id: 'lobby', name: 'Lobby', image: null, host: null },
    { id: 'survie', name: 'Survie', image: 'https://x/s.png', host: 'survie.tavrin.net' },
  ],
  mods: [
    mod('sodium'),
    mod('hidden', { hidden: true }),
    mod('off', { default: false }),
    mod('gone', { available: false }),
    mod('nocat', { category: '' }),
  ],
}

describe('isNetworkHost', () => {
  const hosts = ['play.tavringames.fr', 'survie.tavrin.net']
  it.each([
    ['play.tavringames.fr', true],
    ['PLAY.TavrinGames.FR:25565', true],
    ['eu.play.tavringames.fr.', true],
    ['Mini.EU.Play.TavrinGames.fr:25566', true],
    ['survie.tavrin.net.', true],
    ['notplay.tavringames.fr', false],
    ['play.tavringames.fr.evil.com', false],
    ['hypixel.net', false],
    ['play.tavringames.fr:abc', false],
  ])('%s → %s', (address, expected) => {
    expect(isNetworkHost(address, hosts)).toBe(expected)
  })
})

describe('derived values', () => {
  it('mods: defaults, effective list and catalogue items', () => {
    // A default mod without a category is still loaded, though never listed.
    expect(defaultMods(catalogue)).toEqual(['sodium', 'nocat'])
    expect(effectiveEnabled(DEFAULT_SETTINGS, ['sodium'])).toEqual(['sodium'])
    expect(effectiveEnabled({ ...DEFAULT_SETTINGS, enabledMods: [] }, ['sodium'])).toEqual([])
    const items = catalogueItems(catalogue, ['sodium', 'off'])
    expect(items.map((i) => [i.id, i.enabled])).toEqual([
      ['sodium', true],
      ['off', true],
      ['gone', false],
    ])
    expect(items[0].description).toBe('')
  })

  it('versions: one entry with the catalogue, a placeholder before', () => {
    expect(versionEntries(null, null, [])).toEqual([
      { id: '…', loader: 'Fabric', server: true, joinable: true, installed: false, sizeMb: null, mods: 0 },
    ])
    const items = catalogueItems(catalogue, [])
    const [v] = versionEntries(catalogue, { totalMemoryGb: 16, autoMemoryGb: 4, java: '17.0.2', launcher: '0.3.0', store: false }, items)
    expect(v).toMatchObject({ id: '1.21.4', loader: 'Fabric 0.16.10', installed: true, mods: 2 })
  })

  it('other servers: three newest that are not the network, with their favicons', () => {
    const recent = [
      { address: 'lobby.Play.TavrinGames.fr.:25565', name: 'Réseau' },
      { address: 'a.example', name: 'A' },
      { address: 'survie.tavrin.net', name: 'Survie' },
      { address: 'b.example:25570', name: 'B' },
      { address: 'c.example', name: 'C' },
      { address: 'd.example', name: 'D' },
    ]
    expect(otherServers(null, recent, {})).toEqual([])
    expect(otherServers(catalogue, recent, { 'b.example:25570': 'data:image/png;base64,AA' })).toEqual([
      { address: 'a.example', name: 'A', icon: null },
      { address: 'b.example:25570', name: 'B', icon: 'data:image/png;base64,AA' },
      { address: 'c.example', name: 'C', icon: null },
    ])
  })

  it('mode players: offline, unknown and counted', () => {
    const feed = {
      ...EMPTY_FEED,
      modes: [
        { id: 'lobby', online: true, players: 12 },
        { id: 'survie', online: false, players: 3 },
        { id: 'x', online: null, players: 1 },
        { id: 'y', online: true, players: null },
      ],
    }
    expect(modePlayers(feed, 'lobby')).toBe(12)
    expect(modePlayers(feed, 'survie')).toBeNull()
    expect(modePlayers(feed, 'x')).toBeUndefined()
    expect(modePlayers(feed, 'y')).toBeNull()
    expect(modePlayers(feed, 'nope')).toBeUndefined()
    expect(modePlayers(EMPTY_FEED, 'lobby')).toBeUndefined()
    expect(modeCards(catalogue, feed).map((m) => [m.id, m.players, m.quickPlay])).toEqual([
      ['lobby', 12, false],
      ['survie', null, true],
    ])
  })

  it('feed merge: a null part keeps what was held', () => {
    const held = { news: [{ title: 't', excerpt: '', image: null, url: 'u', publishedAt: '2026-12-01' }], modes: null, votes: null }
    const next = mergeFeed(held, { news: null, modes: [], votes: [{ player: 'Alex', votedAt: 'x' }] })
    expect(next.news).toBe(held.news)
    expect(next.modes).toEqual([])
    expect(next.votes).toEqual([{ player: 'Alex', votedAt: 'x' }])
  })

  it('accounts and look', () => {
    const stored = {
      settings: DEFAULT_SETTINGS,
      accounts: [
        { uuid: 'a', name: 'A', skinUrl: 'https://t/a' },
        { uuid: 'b', name: 'B', skinUrl: null },
      ],
      activeAccount: 'b',
      onboarded: true,
      recentServers: [],
    } as Stored
    expect(accountItems(stored)).toEqual([
      { profile: { uuid: 'a', name: 'A' }, skin: 'https://t/a', active: false },
      { profile: { uuid: 'b', name: 'B' }, skin: null, active: true },
    ])
    const skins = { library: [], defaults: [{ id: 'default-steve', name: 'Steve', model: 'classic', texture: 'data:steve' }] }
    expect(skinLook(null, skins)).toEqual({ texture: 'data:steve', model: 'classic', cape: null })
    expect(skinLook(null, { library: [], defaults: [] }).texture).toBe('')
    const profile: Profile = {
      uuid: 'b',
      name: 'B',
      skin: { url: 'https://t/b', model: 'slim' },
      capes: [
        { id: 'c1', name: 'Migrator', url: 'https://t/c1', active: false },
        { id: 'c2', name: 'Vanilla', url: 'https://t/c2', active: true },
      ],
    }
    expect(skinLook(profile, skins)).toEqual({ texture: 'https://t/b', model: 'slim', cape: { id: 'c2', name: 'Vanilla', texture: 'https://t/c2' } })
  })

  it('machine summary and storage', () => {
    expect(machineSummary(null, DEFAULT_SETTINGS)).toEqual({ summary: 'Configuration détectée au premier lancement', memoryGb: 4 })
    expect(machineSummary(null, { ...DEFAULT_SETTINGS, memoryAuto: false, memoryGb: 7 }).memoryGb).toBe(7)
    const sys = { totalMemoryGb: 16, autoMemoryGb: 4, java: null, launcher: '0.3.0', store: false }
    expect(machineSummary(sys, DEFAULT_SETTINGS)).toEqual({ summary: '16 Go de mémoire', memoryGb: 4 })
    expect(
      storageView({
        parts: [
          { id: 'assets', label: 'Ressources du jeu', bytes: 10 },
          { id: 'worlds', label: 'Mondes solo', bytes: 0 },
          { id: 'other', label: 'Autre', bytes: 3 },
        ],
        reclaimable: 5,
        gameDir: '/h/.tavrinlauncher/game',
      }).parts.map((p) => [p.id, p.color]),
    ).toEqual([
      ['assets', '#52a96c'],
      ['other', '#8a8477'],
    ])
    expect(storageView(null)).toEqual({ parts: [], reclaimable: 0, gameDir: '' })
  })
})
