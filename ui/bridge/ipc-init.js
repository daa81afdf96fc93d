// The page end of the native bridge. The shell evaluates this file as an expression and calls the
// resulting function in the top frame of its own pages, before any page script runs:
//   (<this file>)(window, {token, handler})
// `token` proves to the native side that a message comes from this closure; it is never put
// where another frame or script could read it.
(function installCorvelantIpc(window, config) {
  'use strict';
  const post = window.webkit.messageHandlers[config.handler];
  const token = config.token;
  const { Promise, JSON, Map, Object, ArrayBuffer, Uint8Array, String, console } = window;
  const isView = ArrayBuffer.isView;
  const btoa = window.btoa.bind(window);
  const postMessage = post.postMessage.bind(post);
  const location = window.location;
  const callbacks = new Map();
  let nextCallback = 1;

  function bytesOf(args) {
    if (args instanceof ArrayBuffer) return new Uint8Array(args);
    if (isView(args)) return new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    return null;
  }

  function base64(bytes) {
    let binary = '';
    const chunk = 0x8000;
    for (let i = 0; i < bytes.length; i += chunk) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + chunk));
    }
    return btoa(binary);
  }

  function invoke(cmd, args) {
    let message;
    try {
      if (typeof cmd !== 'string') throw new TypeError('the command name must be a string');
      const bytes = bytesOf(args);
      const body = { token, url: location.href, cmd };
      if (bytes) body.bytes = base64(bytes);
      else body.args = args === undefined ? {} : args;
      message = JSON.stringify(body);
    } catch (e) {
      return Promise.reject(`invalid invoke of ${String(cmd)}: ${e && e.message ? e.message : e}`);
    }
    return postMessage(message).then(
      (reply) => {
        const answer = JSON.parse(reply);
        if (answer.ok) return answer.value;
        throw answer.value;
      },
      (error) => {
        throw error && error.message ? error.message : String(error);
      },
    );
  }

  function registerCallback(fn) {
    if (typeof fn !== 'function') throw new TypeError('a callback must be a function');
    const id = nextCallback++;
    callbacks.set(id, fn);
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // Each item reaches its callback on its own; one throwing listener does not keep the others
  // from their events.
  function deliver(items) {
    for (const [id, value] of items) {
      const fn = callbacks.get(id);
      if (!fn) continue;
      try {
        fn(value);
      } catch (e) {
        console.error(e);
      }
    }
    return items.length;
  }

  const define = (name, value) =>
    Object.defineProperty(window, name, {
      value: Object.freeze(value),
      writable: false,
      enumerable: false,
      configurable: false,
    });
  define('__CORVELANT_IPC__', { invoke, registerCallback, unregisterCallback });
  define('__CORVELANT_IPC_DELIVER__', deliver);
})
