import * as RadioGroup from '@radix-ui/react-radio-group'
import * as Tabs from '@radix-ui/react-tabs'
import * as ToggleGroup from '@radix-ui/react-toggle-group'
import type { ReactNode } from 'react'
import { cn } from '../../lib/utils'

// The segmented controls: a row of choices sunk into the inset colour, the chosen ones raised.
// Each group is one Tab stop and the arrow keys move inside it (the Radix primitives' roving
// focus).
const segmentedBar = 'flex w-fit shrink-0 flex-nowrap rounded-md border-2 border-mc-outline bg-mc-slot p-0.5'
const segmentedItem = cn(
  'flex items-center gap-2 rounded font-semibold whitespace-nowrap text-muted-foreground hover:text-foreground',
  'data-[state=checked]:bg-secondary data-[state=checked]:text-foreground',
  'data-[state=on]:bg-secondary data-[state=on]:text-foreground',
  'data-[state=active]:bg-secondary data-[state=active]:text-foreground',
)

// `value` is what is chosen, each option offers one `O`.
interface SegmentedProps<V, O> {
  label: string
  value: V
  options: { value: O; label: ReactNode }[]
  onChange: (value: V) => void
  className?: string
  itemClassName?: string
}

// One value among several, with radio semantics; a value that no option offers checks none.
export function SegmentedChoice<T extends string | number>({ label, value, options, onChange, className, itemClassName }: SegmentedProps<T, T>) {
  return (
    <RadioGroup.Root
      aria-label={label}
      value={String(value)}
      onValueChange={(v) => {
        const chosen = options.find((o) => String(o.value) === v)
        if (chosen) onChange(chosen.value)
      }}
      className={cn(segmentedBar, className)}
    >
      {options.map((o) => (
        <RadioGroup.Item key={String(o.value)} value={String(o.value)} className={cn(segmentedItem, itemClassName)}>
          {o.label}
        </RadioGroup.Item>
      ))}
    </RadioGroup.Root>
  )
}

// Any number of values switched on and off, each a pressed or unpressed button.
export function SegmentedToggles({ label, value, options, onChange, className, itemClassName }: SegmentedProps<string[], string>) {
  return (
    <ToggleGroup.Root
      type="multiple"
      role="group"
      aria-label={label}
      value={value}
      onValueChange={onChange}
      className={cn(segmentedBar, className)}
    >
      {options.map((o) => (
        <ToggleGroup.Item key={o.value} value={o.value} className={cn(segmentedItem, itemClassName)}>
          {o.label}
        </ToggleGroup.Item>
      ))}
    </ToggleGroup.Root>
  )
}

// The tab list of a `Tabs.Root`, which holds the value. A click that comes without a press
// (assistive technology) chooses a tab too.
export function SegmentedTabs<T extends string>({ label, options, onChange, className, itemClassName }: Omit<SegmentedProps<T, T>, 'value'>) {
  return (
    <Tabs.List aria-label={label} className={cn(segmentedBar, className)}>
      {options.map((o) => (
        <Tabs.Trigger
          key={o.value}
          value={o.value}
          onClick={() => onChange(o.value)}
          className={cn(segmentedItem, itemClassName)}
        >
          {o.label}
        </Tabs.Trigger>
      ))}
    </Tabs.List>
  )
}

// A larger choice of a radio group: a framed card on the inset colour, edged in the primary
// colour when chosen.
export const choiceCard = cn(
  'flex flex-col items-start rounded-md border-2 border-mc-outline bg-mc-slot px-3 py-2 text-left hover:bg-hover',
  'data-[state=checked]:border-primary data-[state=checked]:bg-primary/10 data-[state=checked]:hover:bg-primary/10',
)
