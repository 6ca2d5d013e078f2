import { ArrowRightIcon, StarIcon } from 'lucide-react'
import { useLayoutEffect, useRef } from 'react'
import type { AccountItem } from '../../lib/derive'
import { cn } from '../../lib/utils'
import { SkinHead } from '../skin/SkinHead'
import { Button } from '../ui/button'
import { MicrosoftLogo } from './MicrosoftLogo'
import { OnboardingFrame } from './OnboardingFrame'

export type LoginState = { kind: 'idle' } | { kind: 'waiting' } | { kind: 'error'; message: string }

// What a sign-in under way says, here and wherever else an account is being added.
export const SIGN_IN_WAITING = 'Connexion dans ton navigateur…'
export const SIGN_IN_HINT = "Termine la connexion dans l'onglet qui vient de s'ouvrir, puis reviens ici."

export interface AccountsStepProps {
  standalone?: boolean
  steps: string[]
  accounts: AccountItem[]
  login: LoginState
  onAdd: () => void
  onMakeMain: (uuid: string) => void
  onRemove: (uuid: string) => void
  onContinue: () => void
}

export function AccountsStep({ standalone = false, steps, accounts, login, onAdd, onMakeMain, onRemove, onContinue }: AccountsStepProps) {
  const waiting = login.kind === 'waiting'
  const empty = accounts.length === 0
  const alert = useRef<HTMLDivElement>(null)
  const failure = login.kind === 'error' ? login.message : null
  const column = useRef<HTMLDivElement>(null)
  // The failure says why the player is here: in a short window the body scrolls it into view,
  // again whenever the window (its zoom) or the text above it (the fonts' coming) changes size.
  useLayoutEffect(() => {
    const el = alert.current
    if (failure === null || !el) return
    const reveal = () => el.scrollIntoView({ block: 'nearest' })
    reveal()
    const observer = new ResizeObserver(reveal)
    observer.observe(document.documentElement)
    if (column.current) observer.observe(column.current)
    return () => observer.disconnect()
  }, [failure])
  return (
    <OnboardingFrame
      step={standalone ? undefined : 0}
      steps={steps}
      footer={
        <>
          <p className="mr-auto text-xs text-muted-foreground">Tu pourras en ajouter ou en retirer plus tard dans les paramètres.</p>
          <Button onClick={onContinue} disabled={empty}>
            Continuer
            <ArrowRightIcon aria-hidden className="size-4" />
          </Button>
        </>
      }
    >
      <div ref={column} className="mx-auto flex max-w-[520px] flex-col gap-5">
        <div className="flex flex-col gap-2 text-center">
          <h1 className="font-display text-3xl">{empty ? 'Connecte-toi pour jouer' : 'Tes comptes Minecraft'}</h1>
          <p className="text-sm leading-relaxed text-muted-foreground">
            {"Ajoute autant de comptes Microsoft que tu veux, chacun doit posséder Minecraft: Java Edition. Tu passeras de l'un à l'autre en un clic. La connexion se fait dans ton navigateur\u00a0: le launcher ne voit jamais ton mot de passe."}
          </p>
        </div>
        {!empty && (
          <ul className="flex flex-col gap-2">
            {accounts.map((a) => (
              <li key={a.profile.uuid} className="mc-slot flex items-center gap-3 px-3 py-2.5">
                <SkinHead skin={a.skin} size={32} />
                <span className="min-w-0 flex-1 truncate font-pixel text-sm">{a.profile.name}</span>
                {a.active ? (
                  <span className="flex items-center gap-1 rounded bg-accent/15 px-2 py-1 text-xs font-bold text-accent">
                    <StarIcon aria-hidden className="size-3.5 fill-current" />
                    Compte principal
                  </span>
                ) : (
                  <Button variant="text" onClick={() => onMakeMain(a.profile.uuid)}>
                    Définir comme principal
                  </Button>
                )}
                <Button variant="text" className="hover:text-destructive" onClick={() => onRemove(a.profile.uuid)}>
                  Retirer
                </Button>
              </li>
            ))}
          </ul>
        )}
        <button
          type="button"
          onClick={onAdd}
          disabled={waiting}
          className={cn(
            'mc-bevel flex h-12 w-full items-center justify-center gap-3 text-sm font-bold disabled:opacity-60',
            empty && !waiting ? 'bg-foreground text-background' : 'bg-secondary text-foreground',
          )}
        >
          <MicrosoftLogo />
          {waiting ? SIGN_IN_WAITING : empty ? 'Se connecter avec Microsoft' : 'Ajouter un autre compte'}
        </button>
        <div aria-live="polite" className="min-h-10">
          {waiting && (
            <p className="text-center text-sm text-muted-foreground">{SIGN_IN_HINT}</p>
          )}
          {failure !== null && (
            <div ref={alert} role="alert" className="rounded-md border-2 border-alert/40 bg-alert/10 px-3 py-2 text-sm whitespace-pre-wrap text-alert">
              {failure}
            </div>
          )}
        </div>
      </div>
    </OnboardingFrame>
  )
}
