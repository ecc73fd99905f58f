// The page as it loads: document structure, links, icons, the environment table, the warning,
// the result dialog, the four panels and every field with its default and help text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { startServer, launchBrowser, openPage, pageDir } from './helpers.mjs';

let server;
let browser;
let page;
before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  // No shellApi: the page stays exactly as its markup loads it.
  ({ page } = await openPage(browser, server.url, { shell: false }));
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const attrs = (selector, names) =>
  page.$eval(selector, (el, n) => Object.fromEntries(n.map((a) => [a, el.getAttribute(a)])), names);
// An element's text as its lines in the markup, blank lines and indentation dropped.
const lines = (selector) =>
  page.$eval(selector, (el) =>
    el.textContent.split('\n').map((l) => l.trim()).filter((l) => l !== ''),
  );

test('the document has its head in order, no style or form element, and the bundle last', async () => {
  const source = await readFile(join(pageDir, 'index.html'), 'utf8');
  assert.ok(source.startsWith('<!doctype html>'));
  const head = await page.$$eval('head > *', (els) => els.map((el) => el.outerHTML));
  assert.deepEqual(head, [
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
    '<title>Kilnbox</title>',
    '<link rel="stylesheet" href="./assets/bootstrap-5.3.3-dist/css/bootstrap.min.css">',
    '<script type="module" src="./main.js"></script>',
  ]);
  assert.equal(await page.getAttribute('html', 'lang'), 'en');
  assert.deepEqual(await attrs('body', ['class', 'data-bs-theme']), { class: 'container', 'data-bs-theme': null });
  assert.equal(
    await page.$eval('body', (b) => b.lastElementChild.outerHTML),
    '<script src="./assets/bootstrap-5.3.3-dist/js/bootstrap.bundle.js"></script>',
  );
  assert.equal(await page.locator('style, form').count(), 0);
  assert.deepEqual(
    await page.$$eval('[style]', (els) => els.map((el) => [el.id, el.getAttribute('style')])),
    [['info', 'height: 200px;']],
  );
});

test('the left column holds the logo and the three icon links, all opening outside', async () => {
  assert.deepEqual(await page.$$eval('.row.mt-4 > *', (els) => els.map((el) => el.className)), ['col-3', 'col-9']);
  const links = await page.$$eval('.col-3 a', (els) =>
    els.map((a) => [a.getAttribute('href'), a.getAttribute('target'), a.className, a.textContent.trim()]),
  );
  assert.deepEqual(links, [
    ['https://brackenly.dev/kilnbox?from=app', '_blank', '', ''],
    ['https://brackenly.dev/kilnbox#update-log?from=app', '_blank', 'icon-link', ''],
    ['mailto:kilnbox@brackenly.dev', '_blank', 'icon-link', 'kilnbox@brackenly.dev'],
    ['https://brackenly.dev/kilnbox#qa?from=app', '_blank', 'icon-link', '常见问题'],
  ]);
  assert.deepEqual(await attrs('.col-3 > a > img', ['src', 'class', 'width', 'height', 'alt']), {
    src: './assets/logo.128x128.png',
    class: 'rounded',
    width: '128',
    height: '128',
    alt: 'Kilnbox',
  });
  const logo = await page.$eval('.col-3 img', (img) => img.decode().then(() => [img.naturalWidth, img.naturalHeight]));
  assert.deepEqual(logo, [256, 256]);
  assert.equal(await page.getAttribute('ul', 'class'), 'list-group list-group-flush mt-5');
  assert.equal(await page.locator('ul.list-group > li.list-group-item > a.icon-link > svg:first-child').count(), 3);
  assert.equal(await page.locator('a[href*="update-log"] > span#app-version:empty').count(), 1);
});

test('the five icons are the Bootstrap Icons drawings at their sizes', async () => {
  const icons = await page.$$eval('svg', (els) =>
    els.map((svg) => ({
      class: svg.getAttribute('class'),
      viewBox: svg.getAttribute('viewBox'),
      fill: svg.getAttribute('fill'),
      size: [svg.getAttribute('width'), svg.getAttribute('height')],
      paths: [...svg.querySelectorAll('path')].map((p) => p.getAttribute('d')),
    })),
  );
  const sizes = { app: '16', 'envelope-at': '16', 'patch-question': '16', 'exclamation-circle': '32', box: '16' };
  assert.deepEqual(icons.map((i) => i.class), Object.keys(sizes).map((name) => `bi bi-${name}`));
  for (const icon of icons) {
    const name = icon.class.slice('bi bi-'.length);
    const original = await readFile(new URL(`./node_modules/bootstrap-icons/icons/${name}.svg`, import.meta.url), 'utf8');
    const paths = [...original.matchAll(/ d="([^"]+)"/g)].map((m) => m[1]);
    assert.deepEqual(icon, { ...icon, viewBox: '0 0 16 16', fill: 'currentColor', size: [sizes[name], sizes[name]], paths });
  }
});

test('the right column holds the table, the warning, the button, the dialog and the panels', async () => {
  assert.deepEqual(
    await page.$$eval('.col-9 > *', (els) => els.map((el) => el.id || el.className)),
    ['table table-hover', 'alert', 'd-grid gap-2', 'buildInfo', 'accordion mt-4 mb-5'],
  );
  assert.deepEqual(await lines('thead'), ['环境', '版本']);
  assert.deepEqual(
    await page.$$eval('tbody tr', (rows) => rows.map((r) => [r.querySelector('th').textContent, r.querySelector('td').id, r.querySelector('td').textContent])),
    [['Python', 'python-version', ''], ['Pyinstaller', 'pyinstaller-version', '']],
  );
  assert.deepEqual(await attrs('#alert', ['class', 'role', 'hidden']), { class: 'alert alert-danger', role: 'alert', hidden: '' });
  assert.deepEqual(
    await page.$$eval('#alert > *', (els) => els.map((el) => [el.tagName, el.className, el.textContent.trim()])),
    [
      ['H4', 'alert-heading', '环境不支持'],
      ['P', '', 'Kilnbox要求 Python 最低版本为 3.8.0 以及 Pyinstaller 最低版本为 6.5.0；'],
      ['HR', '', ''],
      ['P', 'mb-0', '如果版本已更新，重启 Kilnbox。'],
    ],
  );
  assert.deepEqual(await attrs('#build', ['type', 'class', 'data-bs-toggle', 'data-bs-target', 'disabled']), {
    type: 'button', class: 'btn btn-primary', 'data-bs-toggle': 'modal', 'data-bs-target': '#buildInfo', disabled: null,
  });
  assert.equal(await page.$eval('#build', (b) => b.firstChild.nodeName + '|' + b.lastChild.textContent), 'svg| 开始打包');
});

test('the result dialog is static, hidden, without a close cross, and its close button disabled', async () => {
  assert.deepEqual(
    await attrs('#buildInfo', ['class', 'data-bs-backdrop', 'data-bs-keyboard', 'tabindex', 'aria-hidden', 'aria-labelledby']),
    { class: 'modal fade', 'data-bs-backdrop': 'static', 'data-bs-keyboard': 'false', tabindex: '-1', 'aria-hidden': 'true', 'aria-labelledby': 'buildInfoLabel' },
  );
  assert.equal(await page.isHidden('#buildInfo'), true);
  assert.equal(await page.getAttribute('#buildInfo > div', 'class'), 'modal-dialog modal-dialog-centered modal-lg');
  assert.deepEqual(
    await page.$$eval('.modal-content > *', (els) => els.map((el) => el.className + ':' + el.children.length)),
    ['modal-header:1', 'modal-body:1', 'modal-footer:1'],
  );
  assert.deepEqual(await attrs('.modal-header > h3', ['id', 'class']), { id: 'buildInfoLabel', class: 'modal-title fs-6 fw-bold' });
  assert.equal(await page.textContent('#buildInfoLabel'), 'Kilnbox');
  assert.equal(await page.$eval('.modal-body > pre#info', (el) => el.textContent), '');
  assert.deepEqual(await attrs('.modal-footer > .d-grid.gap-2 > #closeInfo', ['type', 'class', 'data-bs-dismiss', 'disabled']), {
    type: 'button', class: 'btn btn-primary btn-sm', 'data-bs-dismiss': 'modal', disabled: '',
  });
  assert.equal(await page.textContent('#closeInfo'), '关闭');
});

test('the four panels: only the first is open, and none names a parent', async () => {
  const items = await page.$$eval('.accordion > .accordion-item', (els) =>
    els.map((item) => {
      const button = item.querySelector('h2.accordion-header > button');
      const panel = item.querySelector(':scope > div');
      return {
        title: button.textContent,
        button: ['type', 'class', 'data-bs-toggle', 'data-bs-target', 'aria-controls', 'aria-expanded'].map((a) => button.getAttribute(a)),
        panel: [panel.id, panel.className, panel.getAttribute('data-bs-parent'), panel.children[0].className],
      };
    }),
  );
  const expected = [
    ['基本配置', 'basic-config', true],
    ['高级配置', 'advanced-config', false],
    ['启动画面', 'splash-config', false],
    ['调试', 'debug-config', false],
  ].map(([title, id, open]) => ({
    title,
    button: ['button', `accordion-button fs-5 fw-bold${open ? '' : ' collapsed'}`, 'collapse', `#${id}`, id, String(open)],
    panel: [id, `accordion-collapse collapse${open ? ' show' : ''}`, null, 'accordion-body'],
  }));
  assert.deepEqual(items, expected);
});

test('several panels can be open at once', async () => {
  const { page: own } = await openPage(browser, server.url, { shell: false });
  try {
    for (const id of ['advanced-config', 'debug-config']) {
      await own.click(`[data-bs-target="#${id}"]`);
      await own.locator(`#${id}.show`).waitFor();
    }
    assert.deepEqual(
      await own.$$eval('.accordion-collapse', (els) => els.map((el) => el.classList.contains('show'))),
      [true, true, false, true],
    );
  } finally {
    await own.context().close();
  }
});

// group, label, control, kind, value at load, placeholder, maxlength, picker button, help lines
const FIELDS = [
  ['b1', '启动脚本', 'py-file', 'text', '', '添加脚本文件', null, ['btn-select-py-file', '选择 Python脚本'],
    ['选择一个需要打包的Python脚本文件，通常只需要提供程序的启动文件；']],
  ['b2', '目标名称', 'out-filename', 'text', 'main.exe', null, '32', null, ['生成的可执行文件名称；']],
  ['b91', '图标', 'icon-file', 'text', '', '不添加图标', null, ['btn-select-icon-file', '选择一个图标'],
    ['可以为打包好的程序设置一个图标；']],
  ['b3', '生成路径', 'target-path', 'text', '', null, null, ['btn-select-target-path', '选择文件夹'],
    ['可执行文件将被生成到这个目录下；']],
  ['b4', '临时目录', 'work-path', 'text', '', null, null, ['btn-select-work-path', '选择文件夹'],
    ['编译时产生的临时文件、日志、.pyz放置的位置；']],
  ['b5', '.spec文件存放路径', 'spec-path', 'text', '', null, null, ['btn-select-spec-path', '选择文件夹'],
    ['生成的.spec文件存放位置；']],
  [null, '手动导入模块', 'hidden-import-modules', 'textarea', '', '例如：requests,sys', null, null,
    ['有些模块的导入无法知晓，比如使用了__import__函数进行动态导入，', '这时就需要你提供这些模块的名称，使用","隔开；']],
  [null, '添加资源', 'add-data', 'textarea', '', '例如：d:\\tmp\\*.txt:data', null, null,
    ['该参数的作用是将提供的数据文件一并打包；', '格式为 source:dest_dir，多个请换行；', '其中source为你要添加的数据文件，支持通配符；', 'dest_dir是相对于应用程序的目录；']],
  ['b21', '打包方式', 'onefile-check', 'switch', true, '打包成单个可执行文件', null, null,
    ['启用时，所有捆绑文件、资源文件、依赖文件都将被打包到一个单独的可执行文件中；', '否则，所有文件都将放入文件夹中；']],
  ['b22', '控制台', 'noconsole-check', 'switch', false, '不显示控制台', null, null,
    ['如果程序拥有图形界面，又不希望显示控制台，可以启用此功能；']],
  ['b23', '内容目录名称（打包成单个文件时该属性无效）', 'contents-dir', 'text', '_internal', null, '32', null,
    ['创建一个文件夹，将依赖文件都放入其中；为空时表示不创建；']],
  ['b24', '临时文件', 'clean-check', 'switch', false, '每次打包前清空临时文件', null, null,
    ['对一个程序反复打包时，临时文件可以提升打包速度；']],
  ['b31', '启动画面', 'splash-img-file', 'text', '', '不添加启动画面', null, ['btn-select-splash-img-file', '选择一张图片'],
    ['引导程序能够显示一个启动画面；', '此功能额外所需文件的压缩大小约为1.5MB；', '建议打包后的单个可执行文件较大时启用此功能；']],
  [null, 'Log Level', 'log-level', 'select', 'INFO', null, null, null, ['打包时Pyinstaller产生的详细信息量；']],
  [null, 'Debug', 'debug', 'select', '', null, null, null,
    ['imports:每次初始化模块时打印一条消息；', 'bootloader:告诉引导加载程序在初始化和启动打包的程序时发出进度消息；', 'all:同时使用前面两个功能；']],
];

// Reads one field block back from the page in the shape of a FIELDS row.
function readBlock(block) {
  const label = block.children[0];
  const help = block.children[2];
  const group = block.children[1].matches('.input-group, .form-check') ? block.children[1] : null;
  const control = group ? group.querySelector('input') : block.children[1];
  const kind = control.getAttribute('role') === 'switch' ? 'switch' : control.tagName === 'INPUT' ? control.type : control.tagName.toLowerCase();
  const described = group ?? control;
  const button = group?.querySelector(':scope > button:not(.dropdown-toggle)');
  const switchLabel = kind === 'switch' ? group.querySelector('label.form-check-label') : null;
  const checks = [
    block.className === 'mt-4 mb-4',
    label.className === 'form-label fs-6 fw-bold',
    label.htmlFor === (group ? group.id : control.id),
    described.getAttribute('aria-describedby') === help.id,
    help.id === `${described.id}-help` && help.className === 'form-text',
    !group || group.className === (kind === 'switch' ? 'form-check form-switch' : 'input-group'),
    kind !== 'switch' || (control.className === 'form-check-input' && switchLabel.htmlFor === control.id),
    kind !== 'text' || control.className === 'form-control',
    kind !== 'textarea' || (control.className === 'form-control' && control.rows === 3),
    kind !== 'select' || control.className === 'form-select form-select-sm',
    !button || (button.type === 'button' && button.className === 'btn btn-outline-secondary'),
    !control.readOnly && !control.disabled && !control.required,
  ];
  return {
    row: [
      group?.id ?? null,
      label.textContent,
      control.id,
      kind,
      kind === 'switch' ? control.checked : control.value,
      kind === 'switch' ? switchLabel.textContent : control.getAttribute('placeholder'),
      control.getAttribute('maxlength'),
      button ? [button.id, button.textContent] : null,
      help.textContent.split('\n').map((l) => l.trim()).filter((l) => l !== ''),
    ],
    checks,
  };
}

test('every field block has its label, control, default and help text, in page order', async () => {
  const blocks = await page.$$eval('.accordion-body > .mt-4.mb-4', (els, source) => {
    const read = new Function(`return (${source})`)();
    return els.map(read);
  }, readBlock.toString());
  assert.deepEqual(blocks.map((b) => b.row), FIELDS);
  blocks.forEach((b, i) => assert.ok(b.checks.every(Boolean), `${FIELDS[i][2]}: ${b.checks}`));
  assert.equal(await page.$eval('label[for="b23"] > span', (s) => s.className + ':' + s.textContent), 'text-danger:（打包成单个文件时该属性无效）');
  assert.equal(await page.$eval('#b31-help > span', (s) => s.className), 'text-success');
  assert.equal(
    await page.$eval('#advanced-config .accordion-body', (body) => [...body.children].map((c) => c.tagName).join(',')),
    'DIV,DIV,HR,DIV,DIV,DIV,DIV',
  );
});

test('the lists offer their options with the INFO level and no debug selected', async () => {
  const options = (id) => page.$$eval(`#${id} option`, (os) => os.map((o) => [o.value, o.textContent, o.selected]));
  assert.deepEqual(await options('log-level'), ['TRACE', 'DEBUG', 'INFO', 'WARN', 'DEPRECATION', 'ERROR', 'FATAL'].map((v) => [v, v, v === 'INFO']));
  assert.deepEqual(await options('debug'), [['', '禁用', true], ['all', 'all', false], ['imports', 'imports', false], ['bootloader', 'bootloader', false]]);
});

test('the folder menu follows the target folder\'s picker', async () => {
  assert.deepEqual(await attrs('#b3 > .dropdown-toggle', ['type', 'class', 'data-bs-toggle', 'aria-expanded']), {
    type: 'button', class: 'btn btn-outline-secondary dropdown-toggle dropdown-toggle-split', 'data-bs-toggle': 'dropdown', 'aria-expanded': 'false',
  });
  assert.equal(await page.$eval('#b3 > .dropdown-toggle', (b) => b.innerHTML.trim()), '<span class="visually-hidden">Toggle Dropdown</span>');
  assert.deepEqual(
    await page.$$eval('#b3 > *', (els) => els.map((el) => el.id || el.className)),
    ['target-path', 'btn-select-target-path', 'btn btn-outline-secondary dropdown-toggle dropdown-toggle-split', 'dropdown-menu dropdown-menu-end'],
  );
  assert.deepEqual(
    await page.$$eval('#b3 .dropdown-menu > li > *', (els) => els.map((el) => [el.tagName, el.id, el.className, el.getAttribute('href'), el.textContent])),
    [
      ['A', 'set-default-others-path', 'dropdown-item', '#', '应用到其它设置'],
      ['HR', '', 'dropdown-divider', null, ''],
      ['A', 'set-default-target-path', 'dropdown-item', '#', '使用默认位置'],
    ],
  );
});
