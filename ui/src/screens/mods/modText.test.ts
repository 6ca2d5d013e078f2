import { describe, expect, it } from 'vitest'
import type { ModStatus, PersonalMod } from '../../api/types'
import { descriptionLink, droppedJars, formatDownloads, formatUpdated, licenceText, modStatusText, personalSummary } from './modText'

const mod = (status: ModStatus, enabled = true): PersonalMod => ({
  id: 'a.jar',
  name: 'A',
  version: null,
  filename: 'a.jar',
  source: null,
  projectId: null,
  enabled,
  status,
})

describe('status texts', () => {
  it.each<[ModStatus, string | null]>([
    [{ kind: 'ok' }, null],
    [{ kind: 'update', builtFor: '1.20.1', version: '2.0.0' }, 'Prévu pour Minecraft 1.20.1. Une version pour 1.21.4 existe : 2.0.0.'],
    [{ kind: 'outdated', builtFor: '1.20.x' }, 'Prévu pour Minecraft 1.20.x : il ne se chargera pas en 1.21.4.'],
    [{ kind: 'loader', loader: 'NeoForge' }, 'Mod NeoForge : le Tavrin Launcher utilise Fabric, il ne se chargera pas.'],
  ])('%j', (status, text) => {
    expect(modStatusText(status, '1.21.4')).toBe(text)
  })
})

describe('personal summary', () => {
  const ok = mod({ kind: 'ok' })
  const old = mod({ kind: 'outdated', builtFor: '1.20' })
  // An offered update still does not load.
  const update = mod({ kind: 'update', builtFor: '1.20', version: '2' })
  it.each<[PersonalMod[], string]>([
    [[], '0 mod'],
    [[ok], '1 mod'],
    [[ok, ok], '2 mods'],
    [[ok, update], '2 mods · 1 ne peut pas être chargé en 1.21.4'],
    [[old, update, ok], '3 mods · 2 ne peuvent pas être chargés en 1.21.4'],
  ])('%#', (mods, text) => {
    expect(personalSummary(mods, '1.21.4')).toBe(text)
  })
})

describe('licence text', () => {
  it.each<[{ id: string; name: string } | null, string]>([
    [{ id: 'LicenseRef-All-Rights-Reserved', name: '' }, 'All Rights Reserved'],
    [{ id: 'MIT', name: '' }, 'MIT'],
    [{ id: 'LGPL-3.0-only', name: 'GNU Lesser General Public License v3.0 only' }, 'GNU Lesser General Public License v3.0 only'],
    [{ id: 'LicenseRef-', name: '' }, ''],
    [null, ''],
  ])('%j', (license, text) => {
    expect(licenceText(license)).toBe(text)
  })
})

describe('dropped files', () => {
  it('keeps only names ending in lower-case .jar', () => {
    const files = ['a.jar', 'B.JAR', 'c.Jar', 'd.jar.txt', 'e.jar'].map((n) => new File(['x'], n))
    expect(droppedJars(files).map((f) => f.name)).toEqual(['a.jar', 'e.jar'])
  })
})

describe('description links', () => {
  it.each<[string | null, number, string | null]>([
    ['https://modrinth.com/mod/sodium', 0, 'https://modrinth.com/mod/sodium'],
    ['http://example.org', 0, 'http://example.org'],
    ['https://modrinth.com/mod/sodium', 1, null],
    ['https://modrinth.com/mod/sodium', -1, null],
    ['HTTPS://modrinth.com', 0, null],
    ['mailto:dev@example.org', 0, null],
    ['#installation', 0, null],
    ['/mod/sodium', 0, null],
    [' https://x', 0, null],
    [null, 0, null],
  ])('%s, button %d', (href, button, url) => {
    expect(descriptionLink(href, button)).toBe(url)
  })
})

describe('numbers and dates', () => {
  it('writes downloads in the compact French form', () => {
    expect(formatDownloads(1234)).toBe('1,2\u00a0k')
    expect(formatDownloads(5600000)).toBe('5,6\u00a0M')
    expect(formatDownloads(999)).toBe('999')
  })
  it('writes the update day in the long French form', () => {
    expect(formatUpdated('2026-12-16T10:00:00Z')).toBe('16 décembre 2026')
    expect(formatUpdated('2026-12-31T23:30:00Z')).toBe('1 janvier 2027')
    expect(formatUpdated('pas une date')).toBe('pas une date')
  })
})
