// The identity emulator's popup hands its result to a helper frame on the
// emulator's origin, which passes it to this page. The identity library talks to
// that frame through a small frame-messaging interface; this is that interface
// over postMessage, so no script has to come from the network. The emulator
// front (scripts/identity-front.mjs) serves the matching frame page.
export function installEmulatorFrameBridge() {
  const BRIDGE = 'vantrel-identity-frame';
  const FILTER = 'cross-origin-frames';
  function openFrame(options, onOpen) {
    const frame = document.createElement('iframe');
    const style = (options.attributes && options.attributes.style) || {};
    Object.assign(frame.style, style, { border: '0' });
    frame.setAttribute('aria-hidden', 'true');
    frame.tabIndex = -1;
    frame.src = options.url;
    const frameOrigin = new URL(options.url, location.href).origin;
    const handlers = {};
    const early = [];
    const answerRequest = (message) => {
      const answer = handlers[message.type](message.data);
      frame.contentWindow.postMessage({ bridge: BRIDGE, kind: 'reply', id: message.id, data: [answer] }, frameOrigin);
    };
    const waiting = new Map();
    let nextId = 1;
    let markReady;
    const ready = new Promise((resolve) => { markReady = resolve; });
    window.addEventListener('message', (event) => {
      if (event.source !== frame.contentWindow || event.origin !== frameOrigin) return;
      const message = event.data;
      if (!message || message.bridge !== BRIDGE) return;
      if (message.kind === 'ready') markReady();
      if (message.kind === 'request') {
        // The frame may speak before the library has registered its handler.
        if (handlers[message.type]) answerRequest(message);
        else early.push(message);
      }
      if (message.kind === 'reply' && waiting.has(message.id)) {
        const callback = waiting.get(message.id);
        waiting.delete(message.id);
        try { callback(message.data); } catch { /* the caller's own failure */ }
      }
    });
    const handle = {
      restyle: async () => {},
      ping: (callback) => ready.then(() => { if (callback) callback(); }),
      register: (type, handler) => {
        handlers[type] = handler;
        for (const message of early.splice(0)) {
          if (message.type === type) answerRequest(message);
          else early.push(message);
        }
      },
      send: (type, data, callback) => {
        const id = nextId++;
        if (callback) waiting.set(id, callback);
        ready.then(() => frame.contentWindow.postMessage({ bridge: BRIDGE, kind: 'request', id, type, data }, frameOrigin));
      },
    };
    (options.where || document.body).appendChild(frame);
    return onOpen(handle);
  }
  window.gapi = {
    load: (name, options) => options.callback(),
    iframes: {
      Iframe: function Iframe() {},
      CROSS_ORIGIN_IFRAMES_FILTER: FILTER,
      getContext: () => ({ open: openFrame }),
    },
  };
}
