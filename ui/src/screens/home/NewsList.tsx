import { ArrowUpRightIcon } from 'lucide-react'
import type { NewsItem } from '../../api/types'
import { SITE_BASE } from '../../config'
import { formatNewsDate } from '../../lib/format'

export function NewsList({ items, onOpen }: { items: NewsItem[]; onOpen: (url: string) => void }) {
  return (
    // Sized by the row, not by its items, so that the list scrolls inside the band.
    <section aria-labelledby="news-heading" className="flex min-h-0 flex-col gap-3 [contain:size]">
      <div className="flex items-center justify-between gap-2">
        <h2 id="news-heading" className="font-display text-xl">
          Actualités
        </h2>
        <button
          type="button"
          onClick={() => onOpen(`${SITE_BASE}/blog`)}
          className="flex items-center gap-1 text-xs font-semibold text-muted-foreground hover:text-foreground"
        >
          Tout lire
          <ArrowUpRightIcon aria-hidden className="size-4" />
        </button>
      </div>
      {items.length === 0 ? (
        <p className="text-sm text-muted-foreground">Aucune actualité à afficher pour le moment.</p>
      ) : (
        <ul className="-m-1 flex min-h-0 flex-col gap-2 overflow-auto p-1">
          {items.map((item, i) => (
            <li key={`${item.url}\n${i}`}>
              <button
                type="button"
                onClick={() => onOpen(item.url)}
                className="group flex w-full gap-3 rounded-lg border-2 border-mc-outline bg-card p-2 text-left hover:bg-hover"
              >
                <span className="aspect-video w-[132px] shrink-0 overflow-hidden rounded-md bg-secondary">
                  {item.image && (
                    <img src={item.image} alt="" className="size-full object-cover transition-transform duration-300 group-hover:scale-105" />
                  )}
                </span>
                <span className="flex min-w-0 flex-col gap-1">
                  <time dateTime={item.publishedAt} className="text-[10px] font-bold tracking-wide text-accent uppercase">
                    {formatNewsDate(item.publishedAt)}
                  </time>
                  <span className="line-clamp-2 text-sm leading-snug font-bold">{item.title}</span>
                  <span className="line-clamp-2 text-xs text-muted-foreground">{item.excerpt}</span>
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  )
}
