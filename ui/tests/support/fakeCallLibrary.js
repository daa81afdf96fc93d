// A stand-in for the page's call library (src/api/) that records every call and leaves each
// one pending until the test settles it, so a test can look at the screen in between.

function deferred() {
  let resolve
  let reject
  const promise = new Promise((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

class FakeCallLibrary {
  constructor() {
    this.reset()
  }

  reset() {
    this.calls = []
    this.listeners = []
    this.nextEventId = 1
    // When set, ending a subscription is refused with this error value.
    this.unlistenRefusal = undefined
  }

  record(fn, args) {
    const { promise, resolve, reject } = deferred()
    const call = { fn, args, promise, resolve, reject }
    this.calls.push(call)
    return call
  }

  callsTo(fn) {
    return this.calls.filter((call) => call.fn === fn)
  }

  // The latest call of `fn`; fails the test when there is none.
  last(fn) {
    const matching = this.callsTo(fn)
    if (matching.length === 0) {
      throw new Error(`no call of ${fn}; calls so far: ${this.calls.map((c) => c.fn).join(', ')}`)
    }
    return matching[matching.length - 1]
  }

  // Delivers one event to every subscription that is in force, as the shell would.
  emit(event, payload) {
    for (const listener of this.listeners.filter((l) => l.event === event)) {
      listener.handler({ event, id: listener.id, payload })
    }
  }

  activeListeners(event) {
    return this.listeners.filter((l) => l.event === event).length
  }

  get modules() {
    return {
      core: {
        invoke: (cmd, args) => this.record('invoke', [cmd, args]).promise,
      },
      dialog: {
        open: (options) => this.record('open', [options]).promise,
      },
      event: {
        listen: (event, handler) => {
          const call = this.record('listen', [event])
          return call.promise.then(() => {
            const listener = { event, handler, id: this.nextEventId++ }
            this.listeners.push(listener)
            return () => {
              this.listeners = this.listeners.filter((l) => l !== listener)
              this.record('unlisten', [event, listener.id])
              return this.unlistenRefusal === undefined
                ? Promise.resolve()
                : Promise.reject(this.unlistenRefusal)
            }
          })
        },
      },
      path: {
        dirname: (path) => this.record('dirname', [path]).promise,
      },
      opener: {
        openPath: (path, openWith) => this.record('openPath', [path, openWith]).promise,
        openUrl: (url, openWith) => this.record('openUrl', [url, openWith]).promise,
      },
    }
  }
}

export const fake = new FakeCallLibrary()
