import { useEffect, useState } from 'react'
import { invoke, listen, currentWindow } from './bridge.js'

// A placeholder page: shows what the native side answers and the events it pushes.
export default function App() {
  const [reply, setReply] = useState('…')
  const [events, setEvents] = useState([])

  useEffect(() => {
    let unlisten = []
    let alive = true
    for (const name of ['install-progress', 'update-progress', 'game-exited']) {
      listen(name, (e) => {
        if (alive) setEvents((list) => [...list.slice(-9), `${e.event} ${JSON.stringify(e.payload)}`])
      })
        .then((off) => (alive ? unlisten.push(off) : off()))
        .catch(() => {})
    }
    invoke('get_stored')
      .then((value) => alive && setReply(JSON.stringify(value)))
      .catch((e) => alive && setReply(String(e)))
    return () => {
      alive = false
      unlisten.forEach((off) => off())
    }
  }, [])

  return (
    <main className="shell-page">
      <header onMouseDown={(e) => e.button === 0 && currentWindow.startDragging()}>
        <h1>Tavrin Launcher</h1>
        <nav>
          <button onClick={() => currentWindow.minimize()} aria-label="Réduire">–</button>
          <button onClick={() => currentWindow.toggleMaximize()} aria-label="Agrandir">□</button>
          <button onClick={() => currentWindow.close()} aria-label="Fermer">×</button>
        </nav>
      </header>
      <section>
        <p>get_stored : <output id="reply">{reply}</output></p>
        <ul id="events">
          {events.map((line, i) => (
            <li key={i}>{line}</li>
          ))}
        </ul>
      </section>
    </main>
  )
}
