// A press on a toast, seen by a dialog or a popover as a press outside it: it concerns the
// toast alone, so the dialog stays (with whatever the player was doing in it). Each toast
// carries the attribute data-toast: its button may be gone from the page by the time the
// dialog hears of the press, but not from the toast.
export function ignorePressOnToasts(e: { target: EventTarget | null; preventDefault: () => void }) {
  if (e.target instanceof Element && e.target.closest('[data-toast]')) e.preventDefault()
}
