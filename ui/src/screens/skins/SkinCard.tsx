import { CheckIcon, PencilIcon, Trash2Icon } from 'lucide-react'
import { useEffect, useRef, useState } from 'react'
import type { SkinEntry } from '../../api/types'
import { SkinPreview2D } from '../../components/skin/SkinPreview2D'
import { cn } from '../../lib/utils'

export const NAME_MAX = 32

// The name field of a card: Enter or leaving it commits, Escape gives up.
function RenameField({ name, onDone }: { name: string; onDone: (text: string | null) => void }) {
  const input = useRef<HTMLInputElement>(null)
  const done = useRef(false)
  useEffect(() => {
    input.current?.focus()
    input.current?.select()
  }, [])
  const finish = (text: string | null) => {
    if (done.current) return
    done.current = true
    onDone(text)
  }
  return (
    <input
      ref={input}
      defaultValue={name}
      maxLength={NAME_MAX}
      aria-label={`Nouveau nom pour ${name}`}
      onKeyDown={(e) => {
        if (e.key === 'Enter') finish(e.currentTarget.value)
        else if (e.key === 'Escape') {
          e.stopPropagation()
          finish(null)
        }
      }}
      onBlur={(e) => finish(e.currentTarget.value)}
      className="h-7 w-full min-w-0 rounded border-2 border-mc-outline bg-mc-slot px-1.5 text-xs font-semibold outline-none select-text focus:border-accent"
    />
  )
}

export interface SkinCardProps {
  skin: SkinEntry
  worn: boolean
  onPick: () => void
  onRename?: (name: string) => void
  onRemove?: () => void
}

export function SkinCard({ skin, worn, onPick, onRename, onRemove }: SkinCardProps) {
  const [editing, setEditing] = useState(false)
  const commit = (text: string | null) => {
    setEditing(false)
    const name = text?.trim() ?? ''
    if (name && name !== skin.name) onRename?.(name)
  }
  return (
    <div
      className={cn(
        // Nothing clips the card, so the focus ring of its button shows whole.
        'relative aspect-[4/5] rounded-lg border-2 border-mc-outline bg-card',
        worn && 'ring-3 ring-chosen',
      )}
    >
      <button
        type="button"
        aria-label={skin.name}
        aria-pressed={worn}
        onClick={onPick}
        className="absolute inset-0 grid place-items-center rounded-[8px] pb-9 hover:bg-hover"
      >
        <SkinPreview2D texture={skin.texture} model={skin.model} scale={4} className="drop-shadow-[0_6px_6px_rgb(0_0_0/0.5)]" />
      </button>
      {worn && (
        <span aria-hidden className="absolute top-2 right-2 grid size-6 place-items-center rounded-full bg-chosen text-background">
          <CheckIcon className="size-4" strokeWidth={3} />
        </span>
      )}
      <div className="absolute inset-x-0 bottom-0 flex h-9 items-center gap-1 rounded-b-[8px] border-t-2 border-mc-outline bg-footer px-2">
        {editing ? (
          <RenameField name={skin.name} onDone={commit} />
        ) : (
          <>
            <span title={skin.name} className="min-w-0 flex-1 truncate text-xs font-semibold">
              {skin.name}
            </span>
            {onRename && (
              <button
                type="button"
                title="Renommer"
                aria-label={`Renommer ${skin.name}`}
                onClick={() => setEditing(true)}
                className="grid size-6 shrink-0 place-items-center rounded text-muted-foreground hover:bg-secondary hover:text-foreground"
              >
                <PencilIcon aria-hidden className="size-3.5" />
              </button>
            )}
            {onRemove && (
              <button
                type="button"
                title="Retirer"
                aria-label={`Retirer ${skin.name}`}
                onClick={onRemove}
                className="grid size-6 shrink-0 place-items-center rounded text-muted-foreground hover:bg-secondary hover:text-destructive"
              >
                <Trash2Icon aria-hidden className="size-3.5" />
              </button>
            )}
          </>
        )}
      </div>
    </div>
  )
}
