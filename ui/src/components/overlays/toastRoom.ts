import { createContext, useContext } from 'react'
import { ignorePressOnToasts } from '../../lib/toasts'

// How much of the window's foot the toasts take, in CSS pixels (0 without toasts): popovers
// keep out of it. Dialogs and screens read the same from the `--toast-room` property.
export const ToastRoom = createContext(0)

// A popover's props that keep it out of the toasts' room and open when a toast is pressed.
export function usePopoverClearOfToasts() {
  const room = useContext(ToastRoom)
  return { collisionPadding: { bottom: room }, onInteractOutside: ignorePressOnToasts }
}
