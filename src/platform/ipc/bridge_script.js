// The page side of the command bridge, injected at document start into every frame of every web view.
// window.__ZS_INTERNALS__.invoke(command, args) returns a promise that settles with the command's answer
// or rejects with its error value (a message string).
(() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__ZS_INTERNALS__')) return;

  // Our own references: page scripts may replace the globals later.
  const fetchRequest = window.fetch.bind(window);
  const post = window.postMessage.bind(window);
  const listen = window.addEventListener.bind(window);
  const encode = encodeURIComponent;
  const { stringify, parse } = JSON;
  const PromiseType = Promise;
  const waiting = new Map();
  const endpoint = 'zs-ipc://localhost/';
  const tag = '__zs_bridge';
  const topFrame = window.top === window;

  // Where the page's content security policy blocks our scheme, the top frame relays calls to a message
  // handler in an isolated world, which neither page script nor subframes can reach.
  let relay = false;
  let nextId = 1;

  listen('message', (event) => {
    const data = event.source === window ? event.data : null;
    if (!data || typeof data !== 'object' || data[tag] !== 'reply') return;
    const call = waiting.get(data.id);
    if (!call) return;
    waiting.delete(data.id);
    let answer;
    try {
      answer = parse(String(data.answer)); // {"ok":bool,"value":<json>}
    } catch (error) {
      call.reject(String(error));
      return;
    }
    if (answer.ok) call.resolve(answer.value);
    else call.reject(answer.value);
  });

  function viaRelay(command, body) {
    return new PromiseType((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, { resolve, reject });
      post({ [tag]: 'call', id, command, body }, '*');
    });
  }

  async function send(command, body) {
    if (!relay) {
      let response = null;
      try {
        // The arguments go in a header: the native side never reads a request body.
        response = await fetchRequest(endpoint + encode(command), {
          method: 'POST',
          headers: { 'Zs-Arguments': encode(body) },
        });
      } catch (error) {
        // The request never left: the page's policy blocked our scheme.
      }
      if (response) {
        let value;
        try {
          value = parse(await response.text());
        } catch (error) {
          throw String(error);
        }
        if (response.ok) return value;
        throw value;
      }
      if (!topFrame) throw 'Command ' + command + ': the command bridge cannot be reached from this frame';
      relay = true;
    }
    return viaRelay(command, body);
  }

  function invoke(command, args) {
    try {
      const name = String(command);
      const body = args === undefined ? '{}' : stringify(args);
      return send(name, body === undefined ? '{}' : body);
    } catch (error) {
      return PromiseType.reject(String(error));
    }
  }

  Object.defineProperty(window, '__ZS_INTERNALS__', {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
