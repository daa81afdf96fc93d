// Link clicks of the opener: a plain click on a link that would open a new browsing context on
// another site goes to the system's default handler (the user's browser, mail or phone program)
// instead of a second web view. Runs in the top frame before the page's own scripts.
(function () {
  'use strict';

  const SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);

  // An opaque origin ("null", as mailto: and tel: addresses have) equals no other origin, not
  // even another opaque one.
  function sameOrigin(url) {
    const own = window.location.origin;
    return url.origin !== 'null' && own !== 'null' && url.origin === own;
  }

  function linkOf(event) {
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [event.target];
    for (const node of path) {
      if (node instanceof HTMLAnchorElement) return node;
    }
    return null;
  }

  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    if (event.ctrlKey || event.metaKey || event.shiftKey || event.altKey) return;
    const link = linkOf(event);
    if (link === null || link.target.toLowerCase() !== '_blank' || !link.href) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!SCHEMES.has(url.protocol) || sameOrigin(url)) return;
    const ipc = window.__CORVELANT_IPC__;
    if (!ipc || typeof ipc.invoke !== 'function') return;
    event.preventDefault();
    // A refusal (outside the opener's address scope) or a failure to open is not the page's to
    // show: the click simply does nothing.
    Promise.resolve()
      .then(() => ipc.invoke('plugin:opener|open_url', { url: url.href }))
      .catch(() => {});
  });
})();
