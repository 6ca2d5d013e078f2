import { FolderOpenIcon, Trash2Icon } from 'lucide-react'
import { Button } from '../../components/ui/button'
import { formatSize } from '../../lib/format'
import { ignoreFailure } from '../../lib/ignoreFailure'
import { SettingsSection } from './controls'
import type { SettingsScreenProps } from './props'

export function StoragePage({ storage, onCleanStorage, onOpenGameDir }: SettingsScreenProps) {
  const total = storage.parts.reduce((sum, p) => sum + p.bytes, 0)
  const label = storage.parts.map((p) => `${p.label} ${formatSize(p.bytes)}`).join(', ')
  return (
    <>
      <SettingsSection title="Espace utilisé" hint="Tout ce que le launcher garde sur ton disque.">
        {storage.measuring ? (
          <p className="font-display text-3xl text-muted-foreground">Calcul en cours…</p>
        ) : (
          <p className="font-display text-3xl">{formatSize(total)}</p>
        )}
        <div role="img" aria-label={label} className="flex h-3 w-full gap-[2px] overflow-hidden rounded-full bg-muted">
          {storage.parts.map((p) => (
            <span
              key={p.id}
              className="h-full min-w-[4px]"
              style={{ flexGrow: total > 0 ? p.bytes / total : 0, flexBasis: 0, backgroundColor: p.color }}
            />
          ))}
        </div>
        <ul className="grid grid-cols-2 gap-x-6 gap-y-2">
          {storage.parts.map((p) => (
            <li key={p.id} className="flex items-center gap-2 text-sm">
              <span aria-hidden className="size-3 shrink-0 rounded-sm" style={{ backgroundColor: p.color }} />
              <span className="min-w-0 flex-1 truncate">{p.label}</span>
              <span className="font-pixel text-muted-foreground">{formatSize(p.bytes)}</span>
            </li>
          ))}
        </ul>
      </SettingsSection>
      <SettingsSection
        title="Libérer de l'espace"
        hint="Journaux anciens, versions de Minecraft et de Java qui ne servent plus. Tes mondes et tes captures ne sont jamais touchés."
      >
        <div>
          <Button variant="secondary" disabled={!(storage.reclaimable > 0)} onClick={() => ignoreFailure(onCleanStorage())}>
            <Trash2Icon aria-hidden className="size-4" />
            {storage.reclaimable > 0 ? `Nettoyer (${formatSize(storage.reclaimable)})` : 'Rien à nettoyer'}
          </Button>
        </div>
      </SettingsSection>
      <SettingsSection title="Dossier du jeu" hint="Mondes, captures d'écran, options et journaux. Séparé de ton dossier .minecraft.">
        <p title={storage.gameDir} className="min-h-5 truncate font-mono text-[13px] select-text">
          {storage.gameDir}
        </p>
        <div>
          <Button variant="secondary" onClick={onOpenGameDir}>
            <FolderOpenIcon aria-hidden className="size-4" />
            Ouvrir le dossier
          </Button>
        </div>
      </SettingsSection>
    </>
  )
}
