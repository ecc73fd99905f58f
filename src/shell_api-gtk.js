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
  const parse = JSON.parse;
  const PromiseType = Promise;
  const then = Function.prototype.call.bind(Promise.prototype.then);
  const reject = Promise.reject.bind(Promise);
  const toText = String;
  const join = Function.prototype.call.bind(Array.prototype.join);
  const LinkPrefixes = ['http://', 'https://', 'mailto:', 'tel:'];

  // The shell's answer to one message: the JSON text {ok, value}, carried as the message of
  // the reply's error, where `ok` says whether the call resolves and `value` is what it settles
  // with. A long text comes in pieces: each reply of one carries its index as `piece`, and
  // `rest`, while more follow, names the answer under which the shell holds the rest.
  function read(reply) {
    try {
      return parse(reply.message);
    } catch (unreadable) {
      throw reply;
    }
  }

  function stalled() {
    return new PromiseType(function () {});
  }

  function outcome(ok, value) {
    if (ok === true) return value;
    throw value;
  }

  // The one place where a call settles: `answer` is its first reply (`pieces` undefined) or the
  // reply to the fetch of its next piece. A later reply that is not that piece (the shell no
  // longer holds the answer, or names another piece) rejects the call with the shell's text,
  // so that no part of a report is ever taken for the whole of it.
  function settle(answer, pieces, ok) {
    if (pieces === undefined) {
      if (answer.piece === undefined) return outcome(answer.ok, answer.value);
      pieces = [];
      ok = answer.ok;
    }
    if (answer.piece !== pieces.length || answer.ok !== ok || typeof answer.value !== 'string') {
      if (answer.piece === undefined && typeof answer.value === 'string') throw answer.value;
      throw 'the report was cut short: the shell sent no piece ' + pieces.length + ' of it';
    }
    pieces[pieces.length] = answer.value;
    if (answer.rest === undefined) return outcome(ok, join(pieces, ''));
    return then(post(token + stringify({ kind: 'rest', answer: answer.rest })), stalled,
                function (reply) { return settle(read(reply), pieces, ok); });
  }

  // Sends one message, the token and then the call as JSON text, and settles with the native
  // answer. A message the native side could not read gets no answer (the engine's own empty
  // reply), and its promise stays pending. Arguments that JSON cannot carry (a cycle, a BigInt,
  // nesting too deep for the writer) reject the call before anything is sent.
  function send(message) {
    let text;
    try {
      text = token + stringify(message);
    } catch (error) {
      let reason;
      try {
        reason = toText(error);
      } catch (unprintable) {
        reason = 'an error';
      }
      return reject('the call was not sent: its arguments cannot be written as JSON (' + reason + ')');
    }
    return then(post(text), stalled, function (reply) { return settle(read(reply)); });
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
    then(send({ kind: 'open_address', address: address }), null, function () {});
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
