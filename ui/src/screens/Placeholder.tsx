// Stands in for a screen that this version does not show yet.
export function Placeholder({ title }: { title: string }) {
  return (
    <section className="flex min-h-0 flex-1 flex-col gap-2 p-6">
      <h1 className="font-display text-3xl">{title}</h1>
      <p className="text-sm text-muted-foreground">Cet écran arrive dans une prochaine version du launcher.</p>
    </section>
  )
}
