// A small controller-like face in the spirit of Discord's mark.
export function DiscordLogo({ className }: { className?: string }) {
  return (
    <svg aria-hidden viewBox="0 0 24 18" className={className} fill="currentColor">
      <path d="M6.2 1.2 9 .6l.7 1.4a15 15 0 0 1 4.6 0L15 .6l2.8.6C20.4 3.6 22.6 8 22.9 14.2 21 15.9 18.7 17 16.6 17.4l-1.2-2.1c.9-.3 1.8-.8 2.6-1.3l-.6-.5a12 12 0 0 1-10.8 0l-.6.5c.8.5 1.7 1 2.6 1.3l-1.2 2.1C5.3 17 3 15.9 1.1 14.2 1.4 8 3.6 3.6 6.2 1.2Zm2.3 7.2c-1 0-1.9.9-1.9 2s.8 2 1.9 2 1.9-.9 1.9-2-.8-2-1.9-2Zm7 0c-1 0-1.9.9-1.9 2s.8 2 1.9 2 1.9-.9 1.9-2-.8-2-1.9-2Z" />
    </svg>
  )
}
