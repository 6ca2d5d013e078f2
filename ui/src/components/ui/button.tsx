import { cva, type VariantProps } from 'class-variance-authority'
import type { ButtonHTMLAttributes } from 'react'
import { cn } from '../../lib/utils'

// The launcher's buttons: bevelled blocks in the primary or secondary colour, and plain text
// or icon buttons for the small actions.
export const buttonVariants = cva(
  'inline-flex shrink-0 items-center justify-center gap-2 whitespace-nowrap text-[13px] select-none disabled:opacity-60 [&_svg]:pointer-events-none [&_svg]:shrink-0',
  {
    variants: {
      variant: {
        primary: 'mc-bevel bg-primary font-bold text-primary-foreground',
        secondary: 'mc-bevel bg-secondary font-semibold text-foreground',
        text: 'rounded-md px-2 font-semibold text-muted-foreground hover:text-foreground',
        icon: 'rounded-md text-muted-foreground hover:bg-secondary hover:text-foreground',
      },
      size: {
        default: 'h-9 px-4',
        sm: 'h-8 px-3 text-xs',
        lg: 'h-12 px-5',
        icon: 'size-8',
        none: '',
      },
    },
    compoundVariants: [
      { variant: 'text', size: 'default', class: 'h-8 px-2 text-xs' },
      { variant: 'icon', size: 'default', class: 'size-8 px-0' },
    ],
    defaultVariants: { variant: 'primary', size: 'default' },
  },
)

export type ButtonProps = ButtonHTMLAttributes<HTMLButtonElement> & VariantProps<typeof buttonVariants>

export function Button({ className, variant, size, type = 'button', ...props }: ButtonProps) {
  return <button type={type} className={cn(buttonVariants({ variant, size }), className)} {...props} />
}
