import * as Tabs from '@radix-ui/react-tabs'
import { useLayoutEffect, useRef, type ComponentProps } from 'react'

const FOCUSABLE = 'a[href], button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex="-1"])'

// A tab panel that is a Tab stop of its own only while nothing in it takes the focus (the
// WAI-ARIA tabs pattern): otherwise Tab goes from the tab list straight to its first control.
export function TabPanel(props: ComponentProps<typeof Tabs.Content>) {
  const panel = useRef<HTMLDivElement>(null)
  useLayoutEffect(() => {
    const el = panel.current
    if (!el) return
    if (el.querySelector(FOCUSABLE)) el.removeAttribute('tabindex')
    else el.tabIndex = 0
  })
  return <Tabs.Content ref={panel} {...props} tabIndex={undefined} />
}
