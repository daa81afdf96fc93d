// The page's only way out: the bridge object that the window shell injects into the top frame
// before any script of the page runs. Nothing else of the shell is reached from here.

const BRIDGE_MISSING = 'The Corvelant window shell is not available to this page'

function bridge() {
  return globalThis.window?.__CORVELANT_IPC__ ?? null
}

// Resolves with the command's result; rejects with the command's error value exactly as the
// shell delivers it (usually a text), so the screens can show it unchanged.
export function invoke(cmd, args = {}) {
  const ipc = bridge()
  if (!ipc) {
    return Promise.reject(BRIDGE_MISSING)
  }
  return ipc.invoke(cmd, args)
}

// Registers a function the shell may call later by the returned numeric id.
export function registerCallback(fn) {
  const ipc = bridge()
  if (!ipc) {
    throw new Error(BRIDGE_MISSING)
  }
  return ipc.registerCallback(fn)
}

export function unregisterCallback(id) {
  bridge()?.unregisterCallback(id)
}
