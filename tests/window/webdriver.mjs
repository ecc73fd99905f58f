// A small WebDriver client for the window tests: starts WebKitWebDriver, which starts the
// program under test, and drives it over HTTP on the loopback interface.

import { spawn } from 'node:child_process';
import net from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';

export const DRIVER = process.env.KILNBOX_WEBDRIVER_BIN ?? '/usr/bin/WebKitWebDriver';

// A free TCP port on the loopback interface.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// One driver process and its session.
export class Session {
  constructor(driver, base, id) {
    this.driver = driver;
    this.base = base;
    this.id = id;
  }

  static async start({ binary, args = [], env = process.env }) {
    const port = await freePort();
    const driver = spawn(DRIVER, [`--port=${port}`, '--host=127.0.0.1'], {
      env,
      stdio: ['ignore', 'inherit', 'inherit'],
    });
    const base = `http://127.0.0.1:${port}`;
    for (let i = 0; ; i++) {
      try {
        await fetch(`${base}/status`);
        break;
      } catch (error) {
        if (i > 100) throw error;
        await sleep(50);
      }
    }
    const answer = await request('POST', `${base}/session`, {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } },
      },
    });
    return new Session(driver, base, answer.sessionId);
  }

  url(path) {
    return `${this.base}/session/${this.id}${path}`;
  }

  // Runs `body` as the body of an async function in the page; its result comes back.
  async run(body, ...args) {
    const script =
      'const done = arguments[arguments.length - 1];' +
      `(async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))` +
      '.then((value) => done({ value }), (error) => done({ error: String(error) }));';
    const outcome = await request('POST', this.url('/execute/async'), { script, args });
    if (outcome && 'error' in outcome) throw new Error(`page script failed: ${outcome.error}`);
    return outcome?.value;
  }

  // Runs a plain script and gives its value.
  async eval(body, ...args) {
    return request('POST', this.url('/execute/sync'), { script: body, args });
  }

  async navigate(address) {
    return request('POST', this.url('/url'), { url: address });
  }

  async title() {
    return request('GET', this.url('/title'));
  }

  async currentUrl() {
    return request('GET', this.url('/url'));
  }

  // Clicks the element that `selector` finds, as the user's pointer would.
  async click(selector) {
    const found = await request('POST', this.url('/element'), { using: 'css selector', value: selector });
    const id = Object.values(found)[0];
    return request('POST', this.url(`/element/${id}/click`), {});
  }

  async closeWindow() {
    return request('DELETE', this.url('/window'));
  }

  async setTimeouts(timeouts) {
    return request('POST', this.url('/timeouts'), timeouts);
  }

  // Waits until `body` (a page script) gives a truthy value.
  async waitFor(body, { timeout = 15000, interval = 100 } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      const value = await this.eval(body).catch(() => undefined);
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for: ${body}`);
      await sleep(interval);
    }
  }

  async end() {
    await request('DELETE', this.url('')).catch(() => {});
    this.driver.kill();
  }
}

export async function request(method, address, body) {
  const response = await fetch(address, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  const parsed = text ? JSON.parse(text) : {};
  if (!response.ok) {
    const error = parsed.value ?? {};
    throw new Error(`${method} ${address}: ${error.error ?? response.status}: ${error.message ?? text}`);
  }
  return parsed.value;
}
