// Texts and counts of the mods screen, the mod page and the search dialog.
import type { ModStatus, ModrinthProject, PersonalMod } from '../../api/types'
import type { CatalogueItem } from '../../lib/derive'

export const CATEGORIES = [
  { id: 'performance', title: 'Performance', hint: "Plus d'images par seconde, moins de mémoire. Activés par défaut." },
  { id: 'visual', title: 'Visuel', hint: 'Shaders et rendu. Plus exigeants pour ta carte graphique.' },
  { id: 'comfort', title: 'Confort', hint: "Petites aides d'interface, sans avantage en combat." },
] as const

export function loadable(mod: PersonalMod): boolean {
  return mod.status.kind === 'ok'
}

export function unavailableText(gameVersion: string): string {
  return `Pas encore disponible pour Minecraft ${gameVersion}.`
}

// Why a personal mod will not load, or null when it will.
export function modStatusText(status: ModStatus, gameVersion: string): string | null {
  switch (status.kind) {
    case 'update':
      return `Prévu pour Minecraft ${status.builtFor}. Une version pour ${gameVersion} existe : ${status.version}.`
    case 'outdated':
      return `Prévu pour Minecraft ${status.builtFor} : il ne se chargera pas en ${gameVersion}.`
    case 'loader':
      return `Mod ${status.loader} : le Tavrin Launcher utilise Fabric, il ne se chargera pas.`
    default:
      return null
  }
}

export function catalogueCount(mods: CatalogueItem[]): number {
  return mods.filter((m) => m.enabled && m.available).length
}

export function personalCount(mods: PersonalMod[]): number {
  return mods.filter((m) => m.enabled && loadable(m)).length
}

export function personalSummary(mods: PersonalMod[], gameVersion: string): string {
  const n = mods.length
  const bad = mods.filter((m) => !loadable(m)).length
  let text = `${n} mod${n > 1 ? 's' : ''}`
  if (bad === 1) text += ` · 1 ne peut pas être chargé en ${gameVersion}`
  else if (bad > 1) text += ` · ${bad} ne peuvent pas être chargés en ${gameVersion}`
  return text
}

// Files taken from a drop: only names ending in ".jar", exactly in lower case.
export function droppedJars(files: Iterable<File>): File[] {
  return [...files].filter((f) => f.name.endsWith('.jar'))
}

export function licenceText(license: ModrinthProject['license']): string {
  if (!license) return ''
  if (license.name) return license.name
  return license.id.replace(/^LicenseRef-/, '').replaceAll('-', ' ')
}

const compact = new Intl.NumberFormat('fr-FR', { notation: 'compact', maximumFractionDigits: 1 })
const longDate = new Intl.DateTimeFormat('fr-FR', { dateStyle: 'long' })

// 1 234 gives "1,2 k", 5 600 000 gives "5,6 M".
export function formatDownloads(n: number): string {
  return compact.format(n)
}

// A text that is no date shows as it came.
export function formatUpdated(text: string): string {
  const date = new Date(text)
  return Number.isNaN(date.getTime()) ? text : longDate.format(date)
}

// The link of a click inside a description that may be handed to the opener: only a primary
// click on a web address as written in the markup.
export function descriptionLink(href: string | null, button: number): string | null {
  if (button !== 0 || href === null) return null
  return href.startsWith('http://') || href.startsWith('https://') ? href : null
}
