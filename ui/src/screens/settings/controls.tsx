import { useId, type ReactNode } from 'react'
import { SegmentedChoice } from '../../components/ui/segmented'
import { Switch } from '../../components/ui/switch'

// One block of a settings page: its title and hint on the left, its controls beside them; on
// a page too narrow for both (a large zoom), the title above the controls.
export function SettingsSection({ title, hint, children }: { title: string; hint?: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-3 border-b-2 border-mc-outline py-6 first:pt-2 last:border-b-0 @xl:flex-row @xl:gap-8">
      <div className="@xl:w-[210px] @xl:shrink-0">
        <h3 className="text-sm font-bold">{title}</h3>
        {hint && <p className="mt-1 text-xs leading-relaxed text-muted-foreground">{hint}</p>}
      </div>
      <div className="flex min-w-0 flex-1 flex-col gap-4">{children}</div>
    </section>
  )
}

export function SettingSwitch({
  label,
  hint,
  checked,
  onChange,
}: {
  label: string
  hint?: string
  checked: boolean
  onChange: (on: boolean) => void
}) {
  const id = useId()
  return (
    <div className="flex items-start gap-3">
      <Switch id={id} checked={checked} onCheckedChange={onChange} className="mt-0.5" />
      <div className="min-w-0">
        <label htmlFor={id} className="cursor-pointer text-sm font-semibold">
          {label}
        </label>
        {hint && <p className="mt-0.5 text-xs text-muted-foreground">{hint}</p>}
      </div>
    </div>
  )
}

// Buttons with radio semantics; a stored value that none of them offers highlights none.
export function ChoiceGroup<T extends string | number>(props: {
  label: string
  value: T
  options: { value: T; label: string }[]
  onChange: (value: T) => void
}) {
  return (
    <SegmentedChoice
      {...props}
      itemClassName="h-8 px-4 text-[13px] data-[state=checked]:shadow-[inset_0_-2px_0_var(--primary)]"
    />
  )
}
