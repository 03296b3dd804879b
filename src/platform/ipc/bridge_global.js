// The bridge's optional global object, added only when the application asks for it.
(() => {
  'use strict';
  const internals = window.__ZS_INTERNALS__;
  if (!internals || Object.prototype.hasOwnProperty.call(window, '__ZS__')) return;
  Object.defineProperty(window, '__ZS__', {
    value: Object.freeze({ core: Object.freeze({ invoke: internals.invoke }) }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
