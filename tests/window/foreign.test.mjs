// Calls from documents outside the page origin are refused and run nothing: a foreign
// top-level document and a foreign frame inside the page alike.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { closeRun, makeRun, openWindow, PAGE, record } from './harness.mjs';

let run;
let session;
let server;
let origin;

// A forged command call as a foreign document could post it: a guessed token, then the call.
const forged = (token) => (token ?? '') + JSON.stringify({
  kind: 'command', name: 'build',
  args: { cfg: record({ script_file: 'evil.py' }) },
});

const framePage = `<!doctype html><title>frame</title><script>
  const post = (message) => window.webkit.messageHandlers.kilnbox.postMessage(message);
  Promise.allSettled([post(${JSON.stringify(forged('0123456789abcdef0123456789abcdef'))}),
                      post(${JSON.stringify(forged(undefined))}), post('not json'), post(7)])
    .then((outcomes) => parent.postMessage({ shellApi: typeof window.shellApi,
      outcomes: outcomes.map((o) => [o.status, o.status === 'fulfilled' ? o.value : o.reason.message]) }, '*'));
</script>`;

before(async () => {
  server = http.createServer((request, response) => {
    response.setHeader('content-type', 'text/html');
    response.end(request.url === '/frame.html' ? framePage : '<!doctype html><title>foreign</title><p>foreign</p>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  run = makeRun();
  session = await openWindow(run);
});

after(async () => {
  await closeRun(run, session);
  server?.close();
});

function assertNothingRan() {
  assert.equal(fs.existsSync(path.join(run.fakes, 'pyinstaller.argv')), false, 'no build ran');
}

test('a foreign frame inside the page is refused', async () => {
  const report = await session.run(`
    const answer = new Promise((resolve) => addEventListener('message', (e) => resolve(e.data)));
    const frame = document.createElement('iframe');
    frame.src = arguments[0] + '/frame.html';
    document.body.append(frame);
    return await answer;`, origin);
  assert.equal(report.shellApi, 'undefined');
  assert.equal(report.outcomes.length, 4);
  for (const [status, reason] of report.outcomes) {
    assert.equal(status, 'rejected');
    assert.equal(reason, 'window "main" refused a call from a frame inside kilnbox://localhost/index.html: only documents of the page origin may call the shell');
  }
  assertNothingRan();
  // The page itself still gets its answers.
  assert.equal(await session.run('return await shellApi.appVersion()'), '1.0.1');
});

test('a foreign top-level document is refused with its address', async () => {
  await session.navigate(`${origin}/top.html`);
  assert.equal(await session.eval('return typeof window.shellApi'), 'undefined');
  const outcome = await session.run(
    'return await window.webkit.messageHandlers.kilnbox.postMessage(arguments[0]).then((v) => ["resolved", v], (e) => ["rejected", e.message])',
    forged('0123456789abcdef0123456789abcdef'));
  assert.deepEqual(outcome, ['rejected', `window "main" refused a call from ${origin}/top.html: only documents of the page origin may call the shell`]);
  assertNothingRan();
});

test('back on the page, calls are served again', async () => {
  await session.navigate(PAGE);
  await session.waitFor('return document.readyState === "complete"');
  assert.equal(await session.run('return await shellApi.appVersion()'), '1.0.1');
});
