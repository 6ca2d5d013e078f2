import { MoveIcon, PencilIcon } from 'lucide-react'
import { useState } from 'react'
import type { SkinEntry } from '../api/types'
import type { SkinsStatus } from '../app/state'
import { SkinViewer3D } from '../components/skin/SkinViewer3D'
import { Button } from '../components/ui/button'
import type { SkinLook } from '../lib/derive'
import { AddSkinTile } from './skins/AddSkinTile'
import { SkinCard } from './skins/SkinCard'
import { WearSkinDialog } from './skins/WearSkinDialog'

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

const GRID = 'grid grid-cols-[repeat(auto-fill,minmax(132px,1fr))] gap-3'

export function SkinsScreen(props: SkinsScreenProps) {
  const { look, saved, defaults, activeId, status } = props
  // The dialog keeps showing its skin while it closes.
  const [wear, setWear] = useState<{ skin: SkinEntry | null; open: boolean }>({ skin: null, open: false })
  const pickDefault = (skin: SkinEntry) => {
    if (skin.id === activeId) props.onSelect(skin)
    else setWear({ skin, open: true })
  }

  return (
    <div className="flex min-h-0 flex-1">
      {/* Scrolls where the window is too short for the 3D view and what goes with it. */}
      <aside className="flex w-[30%] max-w-[380px] min-w-[280px] shrink-0 flex-col items-center gap-4 overflow-x-hidden overflow-y-auto border-r-2 border-mc-outline bg-panel p-6">
        <span className="max-w-full shrink-0 truncate rounded bg-black/50 px-3 py-1 font-pixel text-sm">{props.playerName}</span>
        <div className="relative">
          <span aria-hidden className="absolute bottom-2 left-1/2 h-6 w-36 -translate-x-1/2 rounded-[50%] bg-black/50 blur-md" />
          <div className="relative">
            <SkinViewer3D look={look} width={230} height={360} animate={props.animateSkin} />
          </div>
        </div>
        <p className="flex items-center gap-1.5 text-xs text-muted-foreground">
          <MoveIcon aria-hidden className="size-3.5" />
          Glisse pour faire tourner
        </p>
        <Button variant="secondary" onClick={props.onEdit}>
          <PencilIcon aria-hidden className="size-4" />
          Modifier le skin
        </Button>
      </aside>

      <div className="min-w-0 flex-1 overflow-auto p-6 pb-[calc(1.5rem+var(--toast-room,0px))]">
        <h1 className="font-display text-3xl">Skins</h1>
        <p className="mt-1 text-sm text-muted-foreground">
          Le skin choisi s'applique à ton compte Minecraft{'\u00a0'}: les autres joueurs le voient sur Tavrin Games comme sur tous les
          serveurs.
        </p>
        {status &&
          (status.kind === 'error' ? (
            <p role="alert" className="mt-3 text-sm text-[#ffb3b0]">
              {status.message}
            </p>
          ) : (
            <p role="status" className="mt-3 text-sm text-muted-foreground">
              {status.message}
            </p>
          ))}

        <section className="mt-6">
          <h2 className="mb-3 font-display text-xl">Mes skins</h2>
          <div className={GRID}>
            <AddSkinTile onFile={props.onAddFile} />
            {saved.map((skin) => (
              <SkinCard
                key={skin.id}
                skin={skin}
                worn={skin.id === activeId}
                onPick={() => props.onSelect(skin)}
                onRename={(name) => props.onRename(skin.id, name)}
                onRemove={() => props.onRemove(skin.id)}
              />
            ))}
          </div>
        </section>

        {defaults.length > 0 && (
          <section className="mt-8">
            <h2 className="mb-3 font-display text-xl">Skins par défaut</h2>
            <div className={GRID}>
              {defaults.map((skin) => (
                <SkinCard key={skin.id} skin={skin} worn={skin.id === activeId} onPick={() => pickDefault(skin)} />
              ))}
            </div>
          </section>
        )}
      </div>

      <WearSkinDialog
        skin={wear.skin}
        open={wear.open}
        onCancel={() => setWear((w) => ({ ...w, open: false }))}
        onConfirm={() => {
          setWear((w) => ({ ...w, open: false }))
          if (wear.skin) props.onSelect(wear.skin)
        }}
      />
    </div>
  )
}
