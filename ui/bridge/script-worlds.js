// Test support: the two script worlds the web view gives the bridge. Each world is a JavaScript
// realm of its own (its own Object, JSON, Promise, ... and its own DOM wrappers) over one shared
// window; the worlds share only the window's events, whose details cross as they are.
import vm from 'node:vm';

// The DOM each world sees: CustomEvent and the window's addEventListener / dispatchEvent, all
// made inside the world so their prototypes are that world's.
const domSource = String.raw`(function installDom(window, hub) {
  'use strict';
  const natives = new WeakMap();
  const nativeOf = (event) => {
    const native = natives.get(event);
    if (native === undefined) throw new TypeError('not an event');
    return native;
  };
  class Event {
    constructor(type, init) {
      // Dictionary members are read the way the DOM reads them: by name, in name order.
      const bubbles = init == null ? false : Boolean(init.bubbles);
      const cancelable = init == null ? false : Boolean(init.cancelable);
      const detail = init == null || init.detail === undefined ? null : init.detail;
      natives.set(this, { type: String(type), bubbles, cancelable, detail, canceled: false });
    }
    get type() { return nativeOf(this).type; }
    get defaultPrevented() { return nativeOf(this).canceled; }
    preventDefault() {
      const native = nativeOf(this);
      if (native.cancelable) native.canceled = true;
    }
  }
  class CustomEvent extends Event {
    get detail() { return nativeOf(this).detail; }
  }
  const world = {
    wrap(native) {
      const event = Object.create(CustomEvent.prototype);
      natives.set(event, native);
      return event;
    },
  };
  window.Event = Event;
  window.CustomEvent = CustomEvent;
  window.addEventListener = function addEventListener(type, listener) {
    hub.listen(world, String(type), listener);
  };
  window.dispatchEvent = function dispatchEvent(event) {
    return hub.dispatch(nativeOf(event));
  };
})`;

export function makeWindow() {
  const listeners = [];
  const errors = [];
  const hub = {
    listen(world, type, listener) {
      listeners.push({ world, type, listener });
    },
    // Every listener of the type, in either world, gets the event as its own world's object.
    dispatch(native) {
      for (const { world, type, listener } of listeners.slice()) {
        if (type !== native.type) continue;
        try {
          listener(world.wrap(native));
        } catch (e) {
          errors.push(e);
        }
      }
      return !native.canceled;
    },
  };

  // A world whose global gets `globals`; `run` evaluates code in it.
  function world(globals = {}) {
    const context = vm.createContext({ btoa: globalThis.btoa, ...globals });
    const run = (code) => vm.runInContext(code, context);
    run('var window = globalThis;');
    run(domSource)(context, hub);
    return { context, run, global: run('globalThis') };
  }

  return { world, errors };
}
