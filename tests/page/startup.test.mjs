// Start-up: the order of the page's first calls, the folder defaults, the version line and the
// environment table after good and failed probes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useServedPage, settle } from './helpers.mjs';

const withPage = useServedPage();

const value = (page, id) => page.locator(`#${id}`).inputValue();
const classOf = (page, id) => page.locator(`#${id}`).getAttribute('class');

test('start-up asks for the directory, then the versions, and probes PyInstaller only after Python answered', () =>
  withPage({}, async ({ page, shell }) => {
    const dirCall = await shell.command('get_current_dir');
    await settle(page);
    assert.deepEqual(
      (await shell.calls()).map((c) => [c.kind, c.name, c.json, c.argCount]),
      [['command', 'get_current_dir', undefined, 1]],
      'nothing else is asked before the directory is known',
    );
    await shell.resolve(dirCall, '/srv/app');
    const pythonCall = await shell.command('get_python_version');
    await settle(page);
    assert.deepEqual(
      (await shell.calls()).map((c) => [c.kind, c.name]),
      [
        ['command', 'get_current_dir'],
        ['appVersion', undefined],
        ['command', 'get_python_version'],
      ],
    );
    assert.equal(pythonCall.argCount, 1);
    await shell.reject(pythonCall, '未检测到环境');
    const pyinstallerCall = await shell.command('get_pyinstaller_version');
    assert.equal(pyinstallerCall.argCount, 1);
    assert.equal((await shell.calls()).length, 4);
  }));

test('the folders are filled from the start-up directory with the shell\'s separator', async (t) => {
  const cases = [
    { separator: '/', dir: '/srv/app', work: '/srv/app/build' },
    { separator: '\\', dir: 'C:\\Users\\me', work: 'C:\\Users\\me\\build' },
    { separator: '\\', dir: '', work: '\\build' },
  ];
  for (const c of cases) {
    await t.test(`${JSON.stringify(c.dir)} with ${JSON.stringify(c.separator)}`, () =>
      withPage({ separator: c.separator }, async ({ page, shell }) => {
        await shell.resolve(await shell.command('get_current_dir'), c.dir);
        await shell.command('get_python_version');
        assert.equal(await value(page, 'target-path'), c.dir);
        assert.equal(await value(page, 'work-path'), c.work);
        assert.equal(await value(page, 'spec-path'), c.dir);
      }),
    );
  }
});

test('good probes show their versions in green and leave packaging enabled', () =>
  withPage({}, async ({ page, shell }) => {
    await shell.startUp({ python: '3.12.1', pyinstaller: '6.5.0' });
    await page.locator('#pyinstaller-version.text-success').waitFor();
    assert.equal(await page.textContent('#python-version'), '3.12.1');
    assert.equal(await classOf(page, 'python-version'), 'text-success');
    assert.equal(await page.textContent('#pyinstaller-version'), '6.5.0');
    assert.equal(await page.textContent('#app-version'), 'version 1.0.1');
    assert.equal(await classOf(page, 'build'), 'btn btn-primary');
    assert.equal(await page.isEnabled('#build'), true);
    assert.equal(await page.isHidden('#alert'), true);
  }));

test('a failed probe turns its cell and the button red, disables the button and shows the warning', async (t) => {
  const cases = [
    { python: ['reject', '未检测到环境'], pyinstaller: ['resolve', '6.10.0'] },
    { python: ['resolve', '3.11.2'], pyinstaller: ['reject', '6.4.0 版本不支持'] },
    { python: ['reject', '3.7.9 版本不支持'], pyinstaller: ['reject', '未检测到环境'] },
  ];
  for (const c of cases) {
    await t.test(`python ${c.python[0]}, pyinstaller ${c.pyinstaller[0]}`, () =>
      withPage({}, async ({ page, shell }) => {
        await shell.resolve(await shell.command('get_current_dir'), '/srv/app');
        const answer = async (name, [outcome, text]) =>
          shell[outcome](await shell.command(name), text);
        await answer('get_python_version', c.python);
        await answer('get_pyinstaller_version', c.pyinstaller);
        await settle(page);
        for (const [id, [outcome, text]] of [
          ['python-version', c.python],
          ['pyinstaller-version', c.pyinstaller],
        ]) {
          assert.equal(await page.textContent(`#${id}`), text);
          assert.equal(await classOf(page, id), outcome === 'resolve' ? 'text-success' : 'text-danger');
        }
        assert.equal(await classOf(page, 'build'), 'btn btn-danger');
        assert.equal(await page.isDisabled('#build'), true);
        assert.equal(await page.isVisible('#alert'), true);
        await page.click('#build', { force: true });
        await settle(page);
        assert.equal(await page.isHidden('#buildInfo'), true, 'a disabled button opens no dialog');
        assert.equal((await shell.calls()).some((call) => call.name === 'build'), false);
      }),
    );
  }
});

test('answers are written as text, never as markup', () =>
  withPage({}, async ({ page, shell }) => {
    await shell.resolve(await shell.command('get_current_dir'), '/srv/app');
    await shell.resolve(await shell.waitFor('appVersion'), '<b>9</b>');
    await shell.reject(await shell.command('get_python_version'), '<img src=x onerror=alert(1)>');
    await shell.command('get_pyinstaller_version');
    assert.equal(await page.textContent('#app-version'), 'version <b>9</b>');
    assert.equal(await page.textContent('#python-version'), '<img src=x onerror=alert(1)>');
    assert.equal(await page.locator('#python-version *').count(), 0);
    assert.equal(await page.locator('#app-version *').count(), 0);
  }));

test('a failed version query only logs an error and leaves the version line empty', () =>
  withPage({}, async ({ page, shell }) => {
    const logged = [];
    page.on('console', (message) => {
      if (message.type() === 'error') logged.push(message);
    });
    await shell.resolve(await shell.command('get_current_dir'), '/srv/app');
    await shell.reject(await shell.waitFor('appVersion'), 'no version');
    await shell.resolve(await shell.command('get_python_version'), '3.11.2');
    await shell.resolve(await shell.command('get_pyinstaller_version'), '6.10.0');
    await settle(page);
    assert.equal(await page.textContent('#app-version'), '');
    assert.equal(logged.length, 1);
    assert.deepEqual(
      await Promise.all(logged[0].args().map((arg) => arg.jsonValue())),
      ['Failed to get app version:', 'no version'],
    );
    assert.equal(await page.isEnabled('#build'), true);
  }));

test('a rejected directory query ends the start-up before anything is filled or probed', () =>
  withPage({}, async ({ page, shell }) => {
    await shell.reject(await shell.command('get_current_dir'), 'no directory');
    await settle(page);
    assert.deepEqual((await shell.calls()).map((c) => c.name), ['get_current_dir']);
    for (const id of ['target-path', 'work-path', 'spec-path']) assert.equal(await value(page, id), '');
    assert.equal(await page.textContent('#python-version'), '');
    assert.equal(await page.isEnabled('#build'), true);
  }));

test('without shellApi the page stays as its markup loads it', () =>
  withPage({ shell: false }, async ({ page, errors }) => {
    await page.waitForLoadState('load');
    await settle(page);
    assert.equal(errors.length, 1, 'the first statement fails');
    assert.equal(await value(page, 'target-path'), '');
    assert.equal(await page.textContent('#python-version'), '');
    await page.click('#b3 .dropdown-toggle');
    await page.click('#set-default-others-path');
    assert.match(page.url(), /#$/, 'no handler cancels the menu link');
    assert.equal(await value(page, 'work-path'), '');
  }));
