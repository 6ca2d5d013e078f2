import { useLayoutEffect, useRef, type ReactNode } from 'react'

// Room kept between a toast and a control that must stay clear of it: its focus ring and a gap.
const CLEARANCE = 12
// The column's distance from the window's foot (bottom-4).
const FOOT = 16

// Moves a focused element up, through the boxes that scroll it, until it clears the toasts.
function clearOfToasts(el: Element, toasts: DOMRect[]) {
  const r = el.getBoundingClientRect()
  const under = toasts.filter((t) => r.left < t.right && r.right > t.left && r.top < t.bottom + CLEARANCE && r.bottom > t.top - CLEARANCE)
  if (under.length === 0) return
  let rest = r.bottom + CLEARANCE - Math.min(...under.map((t) => t.top))
  for (let box = el.parentElement; box && rest > 0; box = box.parentElement) {
    if (!/auto|scroll/.test(getComputedStyle(box).overflowY)) continue
    const before = box.scrollTop
    box.scrollTop = before + rest
    rest -= box.scrollTop - before
  }
}

// The toasts' column at the window's foot, above everything, dialogs included. While it is
// shown it tells the page how much of the window's foot it takes (`--toast-room`, and
// `onRoom` for the popovers): dialogs sit above it, popovers keep out of it and screens leave
// that much room at the end of what scrolls. A control that
// takes the focus under it is scrolled clear of it.
export function ToastStack({ children, onRoom }: { children: ReactNode; onRoom: (px: number) => void }) {
  const column = useRef<HTMLDivElement>(null)
  useLayoutEffect(() => {
    const el = column.current
    if (!el) return
    const root = document.documentElement
    const measure = () => {
      const room = el.offsetHeight + FOOT + CLEARANCE
      root.style.setProperty('--toast-room', `${room}px`)
      onRoom(room)
    }
    measure()
    const observer = new ResizeObserver(measure)
    observer.observe(el)
    let frame = 0
    // After the browser's own scrolling to the focused control, which knows nothing of the toasts.
    const onFocus = (e: FocusEvent) => {
      const target = e.target
      if (!(target instanceof Element) || el.contains(target)) return
      cancelAnimationFrame(frame)
      frame = requestAnimationFrame(() => {
        if (document.activeElement === target) clearOfToasts(target, [...el.children].map((t) => t.getBoundingClientRect()))
      })
    }
    document.addEventListener('focusin', onFocus)
    return () => {
      observer.disconnect()
      cancelAnimationFrame(frame)
      document.removeEventListener('focusin', onFocus)
      root.style.removeProperty('--toast-room')
      onRoom(0)
    }
  }, [onRoom])
  return (
    // Its own pointer events: an open modal dialog turns them off for everything outside it.
    <div ref={column} className="pointer-events-auto fixed right-4 bottom-4 z-[60] flex flex-col items-end gap-3">
      {children}
    </div>
  )
}
