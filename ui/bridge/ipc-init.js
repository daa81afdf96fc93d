// The page's end of the native bridge. The shell evaluates this file as an expression and calls the
// resulting function in the top frame of its own pages, before any page script runs:
//   (<this file>)(window, {channel})
// It holds no secret: calls go as DOM events to the bridge's relay (ipc-relay.js), which alone can
// reach the native side. Page script may still replace or poison anything of its world later, so
// every function this closure calls is taken now, values are read only through those, and the
// objects it builds for its own use have no prototype: a later change to JSON, Object.prototype,
// Array.prototype, Promise.prototype, Function.prototype and the like neither sees nor alters a
// call. (The events it hands to the page's listeners are ordinary objects, as the page expects.)
(function installCorvelantIpc(window, config) {
  'use strict';
  const { Object, JSON, Reflect, Promise, ArrayBuffer, Uint8Array, DataView, String, TypeError } =
    window;
  const { CustomEvent, console } = window;
  const apply = Reflect.apply;
  const create = Object.create;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const getter = (prototype, name) => Object.getOwnPropertyDescriptor(prototype, name).get;
  const hasOwn = Object.prototype.hasOwnProperty;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const fromCharCode = String.fromCharCode;
  const isView = ArrayBuffer.isView;
  const btoa = window.btoa;
  const dispatchEvent = window.dispatchEvent;
  const addEventListener = window.addEventListener;
  const consoleError = console.error;
  const detailOf = getter(CustomEvent.prototype, 'detail');
  const bufferLength = getter(ArrayBuffer.prototype, 'byteLength');
  const TypedArrayPrototype = Object.getPrototypeOf(Uint8Array.prototype);
  const typedArray = {
    buffer: getter(TypedArrayPrototype, 'buffer'),
    byteOffset: getter(TypedArrayPrototype, 'byteOffset'),
    byteLength: getter(TypedArrayPrototype, 'byteLength'),
  };
  const dataView = {
    buffer: getter(DataView.prototype, 'buffer'),
    byteOffset: getter(DataView.prototype, 'byteOffset'),
    byteLength: getter(DataView.prototype, 'byteLength'),
  };
  const callType = config.channel + ':call';
  const answerType = config.channel + ':answer';

  const pending = create(null);
  let nextId = 1;
  const callbacks = create(null);
  let nextCallback = 1;
  // Per callback id, the event names it was subscribed to: an item delivered for another event
  // (one the shell had queued for an earlier document, whose callback had the same id) is not
  // this callback's.
  const subscribed = create(null);
  const listenCommand = 'plugin:event|listen';

  const own = (object, name) =>
    object !== null && typeof object === 'object' && apply(hasOwn, object, [name])
      ? object[name]
      : undefined;

  // Reads the subscription from the call's own text, not from the page's arguments, which could
  // answer differently each time they are read.
  function noteSubscription(text) {
    const args = own(parse(text), 'args');
    const event = own(args, 'event');
    const handler = own(args, 'handler');
    if (typeof event !== 'string' || typeof handler !== 'number') return;
    if (callbacks[handler] === undefined) return;
    let events = subscribed[handler];
    if (events === undefined) {
      events = create(null);
      subscribed[handler] = events;
    }
    events[event] = true;
  }

  function viewBytes(getters, view) {
    return new Uint8Array(
      apply(getters.buffer, view, []),
      apply(getters.byteOffset, view, []),
      apply(getters.byteLength, view, []),
    );
  }

  function bytesOf(args) {
    if (args === null || typeof args !== 'object') return null;
    if (isView(args)) {
      try {
        return viewBytes(typedArray, args);
      } catch {
        return viewBytes(dataView, args);
      }
    }
    try {
      apply(bufferLength, args, []);
    } catch {
      return null; // not an ArrayBuffer
    }
    return new Uint8Array(args);
  }

  function base64(bytes) {
    const length = apply(typedArray.byteLength, bytes, []);
    const chunkSize = 0x8000;
    let binary = '';
    for (let start = 0; start < length; start += chunkSize) {
      const end = start + chunkSize < length ? start + chunkSize : length;
      const chunk = create(null);
      chunk.length = end - start;
      for (let i = start; i < end; i += 1) chunk[i - start] = bytes[i];
      binary += apply(fromCharCode, null, chunk);
    }
    return apply(btoa, window, [binary]);
  }

  // The call's text. Page-supplied arguments may run their own code (toJSON, getters) while they
  // are written; they see only themselves.
  function callText(cmd, args) {
    const name = stringify(cmd);
    const bytes = bytesOf(args);
    if (bytes !== null) return '{"cmd":' + name + ',"bytes":"' + base64(bytes) + '"}';
    if (args === undefined) return '{"cmd":' + name + ',"args":{}}';
    const written = stringify(args);
    // Arguments that write as nothing (a function, say) are sent as none, as if omitted.
    if (written === undefined) return '{"cmd":' + name + '}';
    return '{"cmd":' + name + ',"args":' + written + '}';
  }

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      let text;
      try {
        if (typeof cmd !== 'string') throw new TypeError('the command name must be a string');
        text = callText(cmd, args);
        if (cmd === listenCommand) noteSubscription(text);
      } catch (e) {
        reject('invalid invoke of ' + String(cmd) + ': ' + (e && e.message ? e.message : e));
        return;
      }
      const id = nextId;
      nextId += 1;
      const call = create(null);
      call.resolve = resolve;
      call.reject = reject;
      pending[id] = call;
      // A dictionary without a prototype: the event reads only the members given here.
      const init = create(null);
      init.detail = id + ' ' + text;
      init.cancelable = true;
      const event = new CustomEvent(callType, init);
      // The relay cancels the call it takes; an untaken one would never be answered.
      if (apply(dispatchEvent, window, [event])) {
        delete pending[id];
        reject('the window shell did not take the call ' + cmd + ': its page bridge is gone');
      }
    });
  }

  apply(addEventListener, window, [
    answerType,
    (event) => {
      const text = apply(detailOf, event, []);
      if (typeof text !== 'string') return;
      let answer;
      try {
        answer = parse(text);
      } catch {
        return;
      }
      const call = pending[answer.id];
      if (call === undefined) return;
      delete pending[answer.id];
      if (answer.ok === true) {
        call.resolve(answer.value);
      } else {
        call.reject(answer.value);
      }
    },
  ]);

  function registerCallback(fn) {
    if (typeof fn !== 'function') throw new TypeError('a callback must be a function');
    const id = nextCallback;
    nextCallback += 1;
    callbacks[id] = fn;
    return id;
  }

  function unregisterCallback(id) {
    delete callbacks[id];
    delete subscribed[id];
  }

  // Called by the shell with [[event, [[callbackId, listenerId], ...], payload], ...]: one item
  // per emitted event, naming every listener it reaches in this page, so a payload heard by many
  // listeners is sent and parsed once. A callback gets only events it was subscribed to. Each listener gets its own { event, id, payload } around
  // that one payload (written as a literal, which defines its members rather than assigning them
  // through whatever the page put on Object.prototype). One throwing listener does not keep the
  // others from their events.
  function deliver(items) {
    const count = items.length;
    for (let i = 0; i < count; i += 1) {
      const item = items[i];
      const event = item[0];
      const listeners = item[1];
      const payload = item[2];
      const reached = listeners.length;
      for (let j = 0; j < reached; j += 1) {
        const listener = listeners[j];
        const fn = callbacks[listener[0]];
        if (typeof fn !== 'function') continue;
        const events = subscribed[listener[0]];
        if (events === undefined || events[event] !== true) continue;
        try {
          fn({ event, id: listener[1], payload });
        } catch (e) {
          apply(consoleError, console, [e]);
        }
      }
    }
    return count;
  }

  const define = (name, value) => {
    const descriptor = create(null);
    descriptor.value = freeze(value);
    descriptor.writable = false;
    descriptor.enumerable = false;
    descriptor.configurable = false;
    defineProperty(window, name, descriptor);
  };
  define('__CORVELANT_IPC__', { invoke, registerCallback, unregisterCallback });
  define('__CORVELANT_IPC_DELIVER__', deliver);
})
