import '@fontsource-variable/montserrat'
import '@fontsource/lilita-one/400.css'
import './index.css'
import { StrictMode } from 'react'
import { flushSync } from 'react-dom'
import { createRoot } from 'react-dom/client'
import { installDragRegions } from './api/bridge'
import { LauncherApp } from './app/LauncherApp'
import { ignoreFailure } from './lib/ignoreFailure'

// The faces every view writes in, asked for now rather than after the first view's layout, so
// that view paints without waiting on a further round trip to the shell.
const FIRST_FACES = ['1em "Montserrat Variable"', '1em "Lilita One"', '1em Monocraft']

for (const face of FIRST_FACES) ignoreFailure(document.fonts.load(face))
installDragRegions()
// Rendered at once, so the start-up calls leave with this task instead of a later one.
const root = createRoot(document.getElementById('root')!)
flushSync(() =>
  root.render(
    <StrictMode>
      <LauncherApp />
    </StrictMode>,
  ),
)
