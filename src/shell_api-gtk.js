// The shell's page script. The shell runs it at the start of every top-level document of the
// page origin, before the document's own scripts, as `(<this function>)("<token>", "<channel>")`:
// the token proves to the native side that a message comes from this script and not from
// another frame, and it lives only in this closure; the channel is the name of the shell's
// message handler.
(function (token, channelName) {
  'use strict';

  const channel = window.webkit.messageHandlers[channelName];
  // Taken now, so that nothing the document does later changes how messages travel.
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const join = Function.prototype.call.bind(Array.prototype.join);
  const LinkPrefixes = ['http://', 'https://', 'mailto:', 'tel:'];

  // Sends one message, the token and then the call as JSON text, and settles with the native
  // answer: resolved or rejected with its value, which is a text that comes in parts or any
  // other value as it is. A message the native side could not read gets no answer, and its
  // promise stays pending.
  function send(message) {
    return post(token + stringify(message)).then(function (answer) {
      if (answer === undefined) return new Promise(function () {});
      const value = answer.parts ? join(answer.parts, '') : answer.value;
      if (answer.ok) return value;
      throw value;
    });
  }

  window.shellApi = {
    callCommand: function (name, args) {
      return send({ kind: 'command', name: name, args: args === undefined ? {} : args });
    },
    appVersion: function () {
      return send({ kind: 'app_version' });
    },
    openDialog: function (options) {
      return send({ kind: 'open_dialog', options: options === undefined ? {} : options });
    },
    pathSeparator: navigator.platform.startsWith('Win') ? '\\' : '/',
  };

  // The first anchor at or above the clicked element, if any.
  function anchorOf(element) {
    while (element && element.localName !== 'a') element = element.parentElement;
    return element;
  }

  // Outside links that would open a new window go to the system's default program instead.
  function catchLink(event) {
    const base = document.head ? document.head.querySelector('base') : null;
    const baseTarget = base ? base.target : '';
    const anchor = anchorOf(event.target);
    if (!anchor) return;
    const address = typeof anchor.href === 'string' ? anchor.href : '';
    if (!address || !LinkPrefixes.some(function (prefix) { return address.startsWith(prefix); })) {
      return;
    }
    const target = anchor.target;
    if (target !== '_blank' && !(target === '' && baseTarget === '_blank')) return;
    send({ kind: 'open_address', address: address }).catch(function () {});
    event.preventDefault();
  }

  function listen() {
    if (document.body) document.body.addEventListener('click', catchLink);
  }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', listen);
  } else {
    listen();
  }
})
