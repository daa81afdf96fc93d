import { invoke, registerCallback, unregisterCallback } from './core.js'

// Subscribes `handler` to every emission of `event`, whichever target emitted it. The handler
// receives `{ event, id, payload }`. Resolves, once the shell has confirmed the subscription,
// with a function that ends it.
export async function listen(event, handler) {
  const handlerId = registerCallback(handler)
  let eventId
  try {
    eventId = await invoke('plugin:event|listen', {
      event,
      target: { kind: 'Any' },
      handler: handlerId,
    })
  } catch (error) {
    unregisterCallback(handlerId)
    throw error
  }
  let ended = false
  return async function unlisten() {
    if (ended) {
      return
    }
    ended = true
    try {
      await invoke('plugin:event|unlisten', { event, eventId })
    } finally {
      unregisterCallback(handlerId)
    }
  }
}
