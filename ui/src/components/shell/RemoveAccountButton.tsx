import { XIcon } from 'lucide-react'

// The cross at the end of an account's row, in the account menu and in the settings.
export function RemoveAccountButton({ profile, onRemove }: { profile: { uuid: string; name: string }; onRemove: (uuid: string) => void }) {
  return (
    <button
      type="button"
      title="Retirer ce compte"
      aria-label={`Retirer ${profile.name}`}
      onClick={() => onRemove(profile.uuid)}
      className="grid size-7 shrink-0 place-items-center rounded-md text-muted-foreground hover:bg-secondary hover:text-destructive"
    >
      <XIcon aria-hidden className="size-4" />
    </button>
  )
}
