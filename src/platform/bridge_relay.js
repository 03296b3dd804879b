// The isolated-world half of the command bridge's fallback, in the top frame only: relays calls posted by
// the top frame's own bridge script to the native message handler and posts the answers back.
(() => {
  'use strict';
  const handler = window.webkit.messageHandlers.__zs_bridge;
  const tag = '__zs_bridge';
  window.addEventListener('message', (event) => {
    // Only the top frame itself: messages that subframes post to it have another source.
    if (event.source !== window) return;
    const data = event.data;
    if (!data || typeof data !== 'object' || data[tag] !== 'call') return;
    if (typeof data.command !== 'string' || typeof data.body !== 'string') return;
    const id = data.id;
    const reply = (answer) => window.postMessage({ [tag]: 'reply', id, answer }, '*');
    // This world's view of the document's origin, which page script cannot change: the native side
    // checks it against the web view's address.
    const call = { command: data.command, body: data.body, origin: window.location.origin };
    handler.postMessage(call).then(reply, (error) =>
      reply(JSON.stringify({ ok: false, value: String(error && error.message) })),
    );
  });
})();
