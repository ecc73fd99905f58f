// The shell's page script alone, in Chromium, against a scripted message channel: a long answer
// is joined from its pieces, and a reply that is not the next piece (the shell no longer holds
// the answer, or sends another piece) rejects the call with a text, never with a part of it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { launchBrowser } from './helpers.mjs';

const source = await readFile(new URL('../../src/shell_api-gtk.js', import.meta.url), 'utf8');

let browser;
let page;
before(async () => {
  browser = await launchBrowser();
  page = await browser.newPage();
  await page.setContent('<!doctype html><body></body>');
});
after(() => browser?.close());

// Installs the page script over a channel that answers the messages with `replies` in turn, as
// the engine hands the shell's text over (the message of the reply's error), and makes one
// call. Gives how the call settled, or 'pending', and the messages sent.
function callWith(replies) {
  return page.evaluate(async ([script, answers]) => {
    const sent = [];
    window.webkit = {
      messageHandlers: {
        kilnbox: {
          postMessage(text) {
            sent.push(JSON.parse(text.slice('token'.length)));
            const reply = answers.shift();
            return reply === undefined ? new Promise(() => {}) : Promise.reject(new Error(reply));
          },
        },
      },
    };
    (0, eval)(`${script}("token", "kilnbox")`);
    const outcome = await Promise.race([
      window.shellApi.callCommand('build', { cfg: {} })
        .then((value) => ['resolved', value], (reason) => ['rejected', reason]),
      new Promise((done) => setTimeout(() => done(['pending']), 3000)),
    ]);
    return { outcome, rests: sent.slice(1).map((message) => [message.kind, message.answer]) };
  }, [source, replies]);
}

const piece = (ok, value, index, rest) =>
  JSON.stringify(rest === undefined ? { ok, value, piece: index } : { ok, value, piece: index, rest });
const lost = JSON.stringify({ ok: false, value: 'the shell holds no answer 7' });

test('an answer settles whole, in one reply or joined from its pieces', async () => {
  const cases = [
    ['one reply, resolved', [JSON.stringify({ ok: true, value: 'done' })], ['resolved', 'done'], 0],
    ['one reply, rejected', [JSON.stringify({ ok: false, value: 'failed' })], ['rejected', 'failed'], 0],
    ['pieces, resolved', [piece(true, 'ab', 0, 7), piece(true, '打包', 1, 7), piece(true, 'e', 2)],
      ['resolved', 'ab打包e'], 2],
    ['pieces, rejected', [piece(false, 'ab', 0, 7), piece(false, 'cd', 1)], ['rejected', 'abcd'], 1],
  ];
  for (const [name, replies, outcome, rests] of cases) {
    const result = await callWith(replies);
    assert.deepEqual(result, { outcome, rests: Array(rests).fill(['rest', 7]) }, name);
  }
});

test('a lost or unknown piece rejects the call with the shell\'s text and asks no further', async () => {
  const cutShort = (index) => `the report was cut short: the shell sent no piece ${index} of it`;
  const cases = [
    ['the rest of a success is gone', [piece(true, 'ab', 0, 7), lost],
      'the shell holds no answer 7', 1],
    ['the rest of a failure is gone after two pieces', [piece(false, 'ab', 0, 7), piece(false, 'cd', 1, 7), lost],
      'the shell holds no answer 7', 2],
    ['a piece is skipped', [piece(true, 'ab', 0, 7), piece(true, 'ef', 2)], cutShort(1), 1],
    ['a piece comes again', [piece(true, 'ab', 0, 7), piece(true, 'ab', 0, 7)], cutShort(1), 1],
    ['a later piece settles the other way', [piece(false, 'ab', 0, 7), piece(true, 'cd', 1)], cutShort(1), 1],
    ['a later reply carries no text', [piece(true, 'ab', 0, 7), JSON.stringify({ ok: true, value: null, piece: 1 })],
      cutShort(1), 1],
    ['the first reply is a later piece', [piece(true, 'cd', 1, 7)], cutShort(0), 0],
  ];
  for (const [name, replies, reason, rests] of cases) {
    const result = await callWith(replies);
    assert.deepEqual(result, { outcome: ['rejected', reason], rests: Array(rests).fill(['rest', 7]) }, name);
  }
});
