// Numbers, sizes and dates as a French player reads them, whatever the system's locale.

const decimal = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 1 })
const whole = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 0 })

export function formatSize(bytes: number): string {
  const b = Number.isFinite(bytes) && bytes > 0 ? bytes : 0
  if (b >= 1024 ** 3) return `${decimal.format(b / 1024 ** 3)} Go`
  if (b >= 1024 ** 2) return `${decimal.format(b / 1024 ** 2)} Mo`
  return `${decimal.format(b / 1024)} Ko`
}

export function formatCount(n: number): string {
  return whole.format(n)
}

const dayMonth = new Intl.DateTimeFormat('fr-FR', { day: 'numeric', month: 'long' })
const dayMonthUtc = new Intl.DateTimeFormat('fr-FR', { day: 'numeric', month: 'long', timeZone: 'UTC' })

// "16 décembre"; a text that is no date gives nothing. A bare date is that day everywhere.
export function formatNewsDate(text: string): string {
  const date = new Date(text)
  if (Number.isNaN(date.getTime())) return ''
  return (/^\d{4}-\d{2}-\d{2}$/.test(text) ? dayMonthUtc : dayMonth).format(date)
}
