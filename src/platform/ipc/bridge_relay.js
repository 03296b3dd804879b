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
    // The document's security origin as this world sees it, which page script cannot change: "null" for a
    // sandboxed document even where its address names a host. The native side checks it against the web
    // view's address, so an opaque document is refused.
    const call = { command: data.command, body: data.body, origin: String(window.origin) };
    handler.postMessage(call).then(reply, (error) =>
      reply(JSON.stringify({ ok: false, value: String(error && error.message) })),
    );
  });
})();
