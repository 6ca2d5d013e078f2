import { CheckIcon } from 'lucide-react'
import { Fragment, type ReactNode } from 'react'
import { cn } from '../../lib/utils'
import { HeroBackdrop } from './HeroBackdrop'

export interface OnboardingFrameProps {
  step?: number
  steps: string[]
  children: ReactNode
  footer: ReactNode
}

export function OnboardingFrame({ step, steps, children, footer }: OnboardingFrameProps) {
  return (
    <div className="relative flex min-h-0 flex-1 items-center justify-center overflow-hidden p-6">
      <HeroBackdrop />
      <div className="mc-frame relative flex max-h-full w-full max-w-[920px] flex-col overflow-hidden bg-card shadow-2xl">
        {step !== undefined && (
          <ol aria-label="Étapes" className="flex items-center gap-3 border-b-2 border-mc-outline px-8 py-4">
            {steps.map((label, i) => {
              const done = i < step
              const current = i === step
              return (
                <Fragment key={label}>
                  {i > 0 && <li aria-hidden className={cn('h-0.5 w-12', i - 1 < step ? 'bg-primary' : 'bg-secondary')} />}
                  <li aria-current={current ? 'step' : undefined} className="flex items-center gap-2.5">
                    <span
                      className={cn(
                        'grid size-7 place-items-center rounded-[5px] border-2 border-mc-outline font-pixel text-xs',
                        done && 'bg-primary text-primary-foreground',
                        current && 'bg-accent text-accent-foreground',
                        !done && !current && 'bg-mc-slot text-muted-foreground',
                      )}
                    >
                      {done ? <CheckIcon aria-hidden className="size-4" strokeWidth={3} /> : i + 1}
                    </span>
                    <span className={cn('text-sm font-semibold', current ? 'text-foreground' : done ? 'text-foreground/80' : 'text-muted-foreground')}>
                      {label}
                    </span>
                  </li>
                </Fragment>
              )
            })}
          </ol>
        )}
        <div className="min-h-0 flex-1 overflow-y-auto px-8 py-8">{children}</div>
        <div className="flex items-center justify-end gap-3 border-t-2 border-mc-outline bg-footer px-8 py-4">{footer}</div>
      </div>
    </div>
  )
}
