import { ArrowRightIcon, CpuIcon, FolderInputIcon, UsersIcon } from 'lucide-react'
import type { ReactNode } from 'react'
import type { AccountItem } from '../../lib/derive'
import { Button } from '../ui/button'
import { Switch } from '../ui/switch'
import { OnboardingFrame } from './OnboardingFrame'

export interface OnboardingDoneProps {
  steps: string[]
  accounts: AccountItem[]
  machine: { summary: string; memoryGb: number }
  crashReports: boolean
  onCrashReports: (on: boolean) => void
  onBack: () => void
  onStart: () => void
}

function Row({ icon, title, children }: { icon: ReactNode; title: string; children: ReactNode }) {
  return (
    <li className="flex items-start gap-4">
      <span className="mc-slot grid size-11 shrink-0 place-items-center text-accent">{icon}</span>
      <div className="min-w-0 pt-0.5">
        <p className="font-bold">{title}</p>
        <p className="text-sm text-muted-foreground">{children}</p>
      </div>
    </li>
  )
}

export function OnboardingDone({ steps, accounts, machine, crashReports, onCrashReports, onBack, onStart }: OnboardingDoneProps) {
  const main = accounts.find((a) => a.active) ?? accounts[0]
  const n = accounts.length
  return (
    <OnboardingFrame
      step={steps.length - 1}
      steps={steps}
      footer={
        <>
          <Button variant="secondary" onClick={onBack}>
            Retour
          </Button>
          <Button onClick={onStart}>
            Commencer
            <ArrowRightIcon aria-hidden className="size-4" />
          </Button>
        </>
      }
    >
      <div className="mx-auto flex max-w-[600px] flex-col gap-6">
        <h1 className="font-display text-3xl">{`C'est prêt${main ? `, ${main.profile.name}` : ''}\u00a0!`}</h1>
        <ul className="flex flex-col gap-4">
          <Row icon={<UsersIcon aria-hidden className="size-5" />} title={`${n} compte${n > 1 ? 's' : ''}`}>
            {accounts.map((a) => (a.active ? `${a.profile.name} (principal)` : a.profile.name)).join(', ')}
          </Row>
          <Row icon={<FolderInputIcon aria-hidden className="size-5" />} title="Importé">
            Rien, tu pars de zéro.
          </Row>
          <Row icon={<CpuIcon aria-hidden className="size-5" />} title="Ton ordinateur">
            {machine.summary}
            {'. '}
            <span className="font-pixel text-foreground">{machine.memoryGb}</span>
            {' Go de mémoire pour le jeu. Modifiable dans les paramètres.'}
          </Row>
        </ul>
        <div className="mc-slot flex items-start gap-4 px-4 py-3.5">
          <Switch id="onboarding-crash" checked={crashReports} onCheckedChange={onCrashReports} className="mt-0.5" />
          <label htmlFor="onboarding-crash" className="flex flex-col gap-1">
            <span className="text-sm font-semibold">Envoyer les rapports de plantage à l'équipe Tavrin Games</span>
            <span className="text-xs text-muted-foreground">
              Version du launcher, système et message d'erreur. Jamais ton mot de passe ni tes jetons de connexion.
            </span>
          </label>
        </div>
      </div>
    </OnboardingFrame>
  )
}
