import { SIGN_IN_HINT, SIGN_IN_WAITING } from '../onboarding/AccountsStep'
import { MicrosoftLogo } from '../onboarding/MicrosoftLogo'

// A sign-in started from the main view, which has no sign-in screen to show its wait on.
export function SignInWait() {
  return (
    <div data-toast="" role="status" className="mc-frame flex w-[340px] items-start gap-3 bg-card p-4 shadow-[0_12px_32px_rgb(0_0_0/0.5)]">
      <span className="mt-0.5 shrink-0">
        <MicrosoftLogo />
      </span>
      <div className="min-w-0 flex-1">
        <p className="text-sm font-semibold">{SIGN_IN_WAITING}</p>
        <p className="mt-1 text-xs text-muted-foreground">{SIGN_IN_HINT}</p>
      </div>
    </div>
  )
}
