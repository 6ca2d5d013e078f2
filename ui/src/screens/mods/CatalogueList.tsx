import { ModIcon } from '../../components/mods/ModIcon'
import { Switch } from '../../components/ui/switch'
import type { CatalogueItem } from '../../lib/derive'
import { cn } from '../../lib/utils'
import { CATEGORIES, unavailableText } from './modText'

export interface CatalogueListProps {
  mods: CatalogueItem[]
  minecraftVersion: string
  onToggle: (id: string, enabled: boolean) => void
  onOpen: (id: string) => void
}

export function CatalogueList({ mods, minecraftVersion, onToggle, onOpen }: CatalogueListProps) {
  return (
    <div className="flex flex-col gap-6">
      <p className="text-sm text-muted-foreground">
        Chaque mod du catalogue est vérifié par l'équipe Tavrin Games et mis à jour avec le serveur.
      </p>
      {CATEGORIES.map((category) => {
        const entries = mods.filter((m) => m.category === category.id)
        if (entries.length === 0) return null
        return (
          <section key={category.id} aria-label={category.title} className="flex flex-col gap-3">
            <div>
              <h2 className="font-display text-xl">{category.title}</h2>
              <p className="text-xs text-muted-foreground">{category.hint}</p>
            </div>
            <div className="grid grid-cols-[repeat(auto-fill,minmax(340px,1fr))] gap-3">
              {entries.map((mod) => (
                <CatalogueCard key={mod.id} mod={mod} minecraftVersion={minecraftVersion} onToggle={onToggle} onOpen={onOpen} />
              ))}
            </div>
          </section>
        )
      })}
    </div>
  )
}

function CatalogueCard({
  mod,
  minecraftVersion,
  onToggle,
  onOpen,
}: {
  mod: CatalogueItem
  minecraftVersion: string
  onToggle: (id: string, enabled: boolean) => void
  onOpen: (id: string) => void
}) {
  return (
    <div className={cn('mc-frame relative flex items-center bg-card transition-colors hover:bg-hover', !mod.available && 'opacity-55')}>
      <button
        type="button"
        aria-label={`Ouvrir la page de ${mod.name}`}
        onClick={() => onOpen(mod.id)}
        className="flex min-w-0 flex-1 items-start gap-3 p-4 pr-2 text-left"
      >
        <ModIcon src={mod.icon} />
        <span className="flex min-w-0 flex-1 flex-col gap-1">
          <span className="flex items-baseline gap-2">
            <span className="truncate text-sm font-bold">{mod.name}</span>
            {mod.available && mod.version && <span className="shrink-0 font-pixel text-[11px] text-muted-foreground">{mod.version}</span>}
          </span>
          <span className="line-clamp-2 text-xs text-muted-foreground">
            {mod.available ? mod.description : unavailableText(minecraftVersion)}
          </span>
        </span>
      </button>
      {/* Apart from the page button by more than its focus ring. */}
      <div className="shrink-0 pr-4 pl-2">
        <Switch
          aria-label={mod.name}
          checked={mod.available && mod.enabled}
          disabled={!mod.available}
          onCheckedChange={(on) => onToggle(mod.id, on)}
        />
      </div>
    </div>
  )
}
