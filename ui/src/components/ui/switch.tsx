import * as SwitchPrimitive from '@radix-ui/react-switch'
import type { ComponentProps } from 'react'
import { cn } from '../../lib/utils'

// 18.4 × 32 px (14 × 24 px small); the hit area reaches 12 px to the sides, 8 px up and down.
// Off, the track is edged in the muted text colour: the track alone hardly differs from the
// slots and cards it sits on.
export function Switch({
  className,
  size = 'default',
  ...props
}: ComponentProps<typeof SwitchPrimitive.Root> & { size?: 'default' | 'sm' }) {
  const small = size === 'sm'
  return (
    <SwitchPrimitive.Root
      className={cn(
        'peer relative inline-flex shrink-0 items-center rounded-full border border-transparent transition-[background-color,border-color]',
        'after:absolute after:-inset-x-3 after:-inset-y-2 after:content-[""]',
        'data-[state=checked]:bg-primary data-[state=unchecked]:border-muted-foreground data-[state=unchecked]:bg-input',
        'disabled:cursor-not-allowed disabled:opacity-50',
        small ? 'h-[14px] w-6' : 'h-[18.4px] w-8',
        className,
      )}
      {...props}
    >
      <SwitchPrimitive.Thumb
        className={cn(
          'pointer-events-none block rounded-full bg-background ring-0 transition-transform',
          'data-[state=unchecked]:translate-x-0',
          small
            ? 'size-3 data-[state=checked]:translate-x-[calc(100%-2px)]'
            : 'size-4 data-[state=checked]:translate-x-[calc(100%-2px)]',
        )}
      />
    </SwitchPrimitive.Root>
  )
}
