import '@fontsource-variable/montserrat'
import '@fontsource/lilita-one/400.css'
import './index.css'
import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { installDragRegions } from './api/bridge'
import { LauncherApp } from './app/LauncherApp'

installDragRegions()
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <LauncherApp />
  </StrictMode>,
)
