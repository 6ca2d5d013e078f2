import { ArrowUpRightIcon, NewspaperIcon } from 'lucide-react'
import type { NewsItem } from '../api/types'
import type { PlayState } from '../app/state'
import { HeroBackdrop } from '../components/onboarding/HeroBackdrop'
import { SkinViewer3D } from '../components/skin/SkinViewer3D'
import { Button } from '../components/ui/button'
import type { ModeCard, OtherServer, SkinLook, VersionEntry } from '../lib/derive'
import { formatCount, formatNewsDate } from '../lib/format'
import { cn } from '../lib/utils'
import { GameModeGrid } from './home/GameModeGrid'
import { NewsList } from './home/NewsList'
import { PlayPanel } from './home/PlayPanel'
import { RecentServersBar } from './home/RecentServersBar'
import { VersionPicker } from './home/VersionPicker'

export interface HomeScreenProps {
  look: SkinLook
  animateSkin: boolean
  enabledMods: string[]
  play: PlayState
  versions: VersionEntry[]
  selectedVersion: string
  server: { online: boolean; players: number | null } | null
  modes: ModeCard[]
  destination: string
  otherServers: OtherServer[]
  news: NewsItem[]
  onPlay: (mode?: string) => void
  onPlayServer: (address: string) => void
  onManageMods: () => void
  onOpenConsole: () => void
  onSelectVersion: (id: string) => void
  onOpenLink: (url: string) => void
}

const NBSP = '\u00a0'
// Large, and smaller where the hero leaves the news little width (a large zoom).
const HERO_TITLE = 'mc-text-shadow font-display text-[clamp(1.5rem,9cqi,2.25rem)] leading-tight'

function ServerPill({ server }: { server: HomeScreenProps['server'] }) {
  return (
    <div className="flex w-fit items-center gap-2 rounded-full bg-black/35 px-3 py-1.5 text-xs font-semibold text-white">
      <span
        aria-hidden
        className={cn(
          'size-2 rounded-full',
          server === null ? 'animate-pulse bg-muted-foreground' : server.online ? 'bg-primary' : 'bg-destructive',
        )}
      />
      {server === null ? (
        'Recherche du serveur…'
      ) : server.online ? (
        <span>
          En ligne
          {server.players !== null && (
            <>
              {' · '}
              <span className="font-pixel">{formatCount(server.players)}</span> joueurs
            </>
          )}
        </span>
      ) : (
        'Hors ligne'
      )}
    </div>
  )
}

function ModsStrip({ names, onManage }: { names: string[]; onManage: () => void }) {
  const n = names.length
  const plural = n > 1 ? 's' : ''
  let list = 'Minecraft sans mods'
  if (n > 0) list = names.slice(0, 3).join(', ') + (n > 3 ? ` et ${n - 3} autres` : '')
  return (
    <div className="mt-auto flex items-center gap-3 rounded-lg border-2 border-mc-outline bg-card px-3 py-2.5">
      <div className="min-w-0 flex-1">
        <p className="text-sm font-semibold">
          <span className="font-pixel">{n}</span> mod{plural} activé{plural}
        </p>
        <p className="truncate text-xs text-muted-foreground">{list}</p>
      </div>
      <Button variant="secondary" size="sm" onClick={onManage}>
        Gérer les mods
      </Button>
    </div>
  )
}

export function HomeScreen(props: HomeScreenProps) {
  const { look, animateSkin, play, versions, selectedVersion, modes, destination, otherServers, news } = props
  const busy = play.kind !== 'ready'
  const headline = news[0]
  const version = versions.find((v) => v.id === selectedVersion) ?? versions[0]
  const versionText = version
    ? `Minecraft ${version.id} · ${version.loader.split(' ')[0]}${version.joinable ? '' : ' · solo'}`
    : ''
  const destinationName = modes.find((m) => m.id === destination)?.name ?? 'Lobby'
  const direct = modes.some((m) => m.quickPlay)
  const hint = direct
    ? `Clique sur un mode pour t'y connecter directement. «${NBSP}Jouer${NBSP}» te mène au ${destinationName}.`
    : `«${NBSP}Jouer${NBSP}» te connecte au ${destinationName}, puis tu choisis ton mode avec la boussole.`

  return (
    // The toasts' room at the foot keeps the lower band above them.
    <div className="flex min-h-0 flex-1 flex-col overflow-auto pb-[var(--toast-room,0px)]">
      {/* The green focus ring would hardly show on the hero's green: white reaches 3:1 there. */}
      <section className="relative flex h-[42vh] max-h-[440px] min-h-[290px] shrink-0 items-end gap-6 overflow-hidden px-8 pb-8 text-white [--ring:#ffffff]">
        <HeroBackdrop />
        {/* Centred while it fits; taller (a three-line title), it starts at the top. */}
        <div className="@container relative my-auto flex min-w-0 flex-1 flex-col items-start gap-3">
          {headline ? (
            <>
              <span className="flex items-center gap-1.5 rounded bg-black/45 px-2 py-1 text-[11px] font-semibold">
                <NewspaperIcon aria-hidden className="size-3.5" />
                <span>
                  À la une · <time dateTime={headline.publishedAt}>{formatNewsDate(headline.publishedAt)}</time>
                </span>
              </span>
              <h1 className={cn(HERO_TITLE, 'line-clamp-3')}>{headline.title}</h1>
              <p className="line-clamp-2 max-w-[560px] text-sm text-white/85">{headline.excerpt}</p>
              <Button variant="secondary" onClick={() => props.onOpenLink(headline.url)}>
                Lire l'article
                <ArrowUpRightIcon aria-hidden className="size-4" />
              </Button>
            </>
          ) : (
            <h1 className={HERO_TITLE}>Bienvenue sur Tavrin Games</h1>
          )}
        </div>
        <div className="relative flex shrink-0 items-end gap-2">
          <div className="relative translate-y-8">
            <span aria-hidden className="absolute bottom-1 left-1/2 h-5 w-28 -translate-x-1/2 rounded-[50%] bg-black/45 blur-md" />
            <div className="relative">
              <SkinViewer3D look={look} width={170} height={270} animate={animateSkin} />
            </div>
          </div>
          <div className="flex flex-col gap-3">
            <PlayPanel
              play={play}
              onPlay={() => props.onPlay()}
              onOpenConsole={props.onOpenConsole}
              version={versionText}
              picker={<VersionPicker versions={versions} selected={selectedVersion} onSelect={props.onSelectVersion} />}
            />
            <ServerPill server={props.server} />
          </div>
        </div>
      </section>

      {/* Fills what the hero leaves, and grows past it (the page then scrolls) only when the
          modes and the mods strip need more; the news list scrolls on its own. */}
      <div className="grid flex-[1_0_auto] grid-cols-[minmax(0,1fr)_clamp(340px,34%,420px)] gap-6 px-6 pt-5 pb-4">
        <div className="flex min-w-0 flex-col gap-3">
          <h2 className="font-display text-xl">Modes de jeu</h2>
          <GameModeGrid modes={modes} destination={destination} onPlay={props.onPlay} busy={busy} />
          {otherServers.length > 0 ? (
            <RecentServersBar servers={otherServers} onPlay={props.onPlayServer} busy={busy} />
          ) : (
            <p className="text-sm text-muted-foreground">{hint}</p>
          )}
          <ModsStrip names={props.enabledMods} onManage={props.onManageMods} />
        </div>
        <NewsList items={news.slice(1)} onOpen={props.onOpenLink} />
      </div>
    </div>
  )
}
