import { PlusIcon } from 'lucide-react'
import { useRef, useState } from 'react'
import { cn } from '../../lib/utils'

// Adds a skin file to the library, picked or dropped.
export function AddSkinTile({ onFile }: { onFile: (file: File) => void }) {
  const input = useRef<HTMLInputElement>(null)
  const [over, setOver] = useState(false)
  return (
    <>
      <button
        type="button"
        onClick={() => input.current?.click()}
        onDragOver={(e) => {
          e.preventDefault()
          setOver(true)
        }}
        onDragLeave={() => setOver(false)}
        onDrop={(e) => {
          e.preventDefault()
          setOver(false)
          const file = e.dataTransfer.files[0]
          if (file) onFile(file)
        }}
        className={cn(
          'flex aspect-[4/5] flex-col items-center justify-center gap-2 rounded-lg border-2 border-dashed p-3 text-center',
          over ? 'border-accent bg-accent/10 text-accent' : 'border-[#4a4335] text-muted-foreground hover:border-[#6b6153] hover:text-foreground',
        )}
      >
        <PlusIcon aria-hidden className="size-7" />
        <span className="text-sm font-bold text-foreground">Ajouter un skin</span>
        <span className="text-[11px] leading-snug">Clique ou glisse un fichier .png ici</span>
      </button>
      <input
        ref={input}
        type="file"
        accept="image/png"
        hidden
        onChange={(e) => {
          const file = e.currentTarget.files?.[0]
          // Cleared so that the same file can be chosen again.
          e.currentTarget.value = ''
          if (file) onFile(file)
        }}
      />
    </>
  )
}
