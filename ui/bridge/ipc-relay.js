// The bridge's relay. The shell runs it in a script world of its own, in the top frame of its own
// pages only, and registers the native message handler in that world alone: page script, which
// runs in the page's world, and frames, which get no relay, can neither post to the native side
// nor read what the relay holds. The two worlds share only the document and its events, so the
// page's end of the bridge (ipc-init.js) hands each call over as the text of a DOM event:
//   `${config.channel}:call`    detail "ID {"cmd":…,"args":…}"   (the relay cancels what it takes)
//   `${config.channel}:answer`  detail {"id":ID,"ok":…,"value":…}
// The relay adds the run's token, which the native side checks as a second proof, and hands the
// answer back. Evaluated as an expression and called: (<this file>)(window, {token, handler, channel})
(function installCorvelantRelay(window, config) {
  'use strict';
  const handler = window.webkit.messageHandlers[config.handler];
  const post = (text) => handler.postMessage(text);
  const prefix = '{"token":' + JSON.stringify(config.token) + ',';
  const answerType = config.channel + ':answer';
  const callPattern = /^([1-9][0-9]{0,15}) \{/;

  function answer(id, text) {
    window.dispatchEvent(new CustomEvent(answerType, { detail: '{"id":' + id + ',' + text }));
  }

  window.addEventListener(config.channel + ':call', (event) => {
    const detail = event.detail;
    const call = typeof detail === 'string' ? callPattern.exec(detail) : null;
    if (call === null) return;
    event.preventDefault();
    const id = call[1];
    const refused = (error) => {
      const text = error && typeof error.message === 'string' ? error.message : String(error);
      answer(id, '"ok":false,"value":' + JSON.stringify(text) + '}');
    };
    let sent;
    try {
      // The call's own text follows its opening brace: `{"cmd":…}` becomes `{"token":…,"cmd":…}`.
      sent = post(prefix + detail.slice(call[0].length));
    } catch (error) {
      refused(error);
      return;
    }
    // The native answer is a JSON object `{"ok":…,"value":…}`; its members join the id's.
    sent.then((reply) => answer(id, String(reply).slice(1)), refused);
  });
})
