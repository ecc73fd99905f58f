// The options page's behaviour: start-up checks, pickers, the folder menu and the packaging run.
// Everything native is reached through the shell's global `shellApi`; without it the page stays
// as its markup loads it.
const { callCommand, appVersion, openDialog, pathSeparator } = window.shellApi;

const BUILD_PROGRESS = '正在打包，请稍后...';
const BUILD_FAILED = '打包失败，原因（日志）如下：\n\n';
const FOLDER_TITLE = '选择要保存的位置';

let appDir;
let pyVerEl;
let pyInstallerVerEl;
let infoEl;
let closeInfoEl;
let buildEl;
let alertEl;
let pyFileEl;

const byId = (id) => document.getElementById(id);

// Wires a click handler that cancels the default action first.
function onClick(id, handler) {
  byId(id).addEventListener('click', (event) => {
    event.preventDefault();
    handler();
  });
}

document.addEventListener('DOMContentLoaded', () => {
  pyVerEl = byId('python-version');
  pyInstallerVerEl = byId('pyinstaller-version');
  infoEl = byId('info');
  closeInfoEl = byId('closeInfo');
  buildEl = byId('build');
  alertEl = byId('alert');
  pyFileEl = byId('py-file');

  onClick('build', build);
  onClick('btn-select-py-file', select_py_file);
  onClick('btn-select-target-path', select_target_path);
  onClick('btn-select-work-path', select_work_path);
  onClick('btn-select-spec-path', select_spec_path);
  onClick('btn-select-icon-file', select_icon_file);
  onClick('btn-select-splash-img-file', select_splash_img_file);
  onClick('set-default-target-path', () => {
    // Until the start-up directory is known there is no default to put back.
    if (appDir !== undefined) byId('target-path').value = appDir;
  });
  onClick('set-default-others-path', cfg_others_path);
  document.addEventListener('contextmenu', (event) => event.preventDefault());

  init();
});

async function init() {
  appDir = await callCommand('get_current_dir');
  byId('target-path').value = appDir;
  cfg_others_path();

  appVersion().then(
    (version) => {
      byId('app-version').textContent = 'version ' + version;
    },
    (reason) => console.error('Failed to get app version:', reason),
  );

  await probe('get_python_version', pyVerEl);
  await probe('get_pyinstaller_version', pyInstallerVerEl);
}

// Asks for one tool's version and marks its cell; a failed check blocks packaging for good.
async function probe(command, cellEl) {
  try {
    cellEl.textContent = await callCommand(command);
    cellEl.setAttribute('class', 'text-success');
  } catch (reply) {
    cellEl.textContent = reply;
    cellEl.setAttribute('class', 'text-danger');
    buildEl.disabled = true;
    buildEl.setAttribute('class', 'btn btn-danger');
    alertEl.removeAttribute('hidden');
  }
}

function cfg_others_path() {
  const target = byId('target-path').value;
  byId('work-path').value = target + pathSeparator + 'build';
  byId('spec-path').value = target;
}

// The packaging options as the native reader expects them, in field order.
function readBuilder() {
  return {
    script_file: pyFileEl.value,
    target_name: byId('out-filename').value,
    work_path: byId('work-path').value,
    dist_path: byId('target-path').value,
    spec_path: byId('spec-path').value,
    clean: byId('clean-check').checked,
    log_level: byId('log-level').value,
    one_file: byId('onefile-check').checked,
    contents_dir: byId('contents-dir').value,
    add_data: byId('add-data').value,
    splash_img_file: byId('splash-img-file').value,
    no_console: byId('noconsole-check').checked,
    icon_file: byId('icon-file').value,
    hidden_import_modules: byId('hidden-import-modules').value,
    debug: byId('debug').value,
  };
}

async function build() {
  infoEl.textContent = BUILD_PROGRESS;
  closeInfoEl.disabled = true;
  const cfg = readBuilder();
  try {
    infoEl.textContent = await callCommand('build', { cfg });
  } catch (reason) {
    infoEl.textContent = BUILD_FAILED + reason;
  }
  closeInfoEl.disabled = false;
}

// Opens the native dialog and writes the chosen path into the field; a cancel changes nothing.
async function pickInto(fieldEl, options) {
  const path = await openDialog(options);
  if (path !== null) fieldEl.value = path;
}

function pickFile(fieldEl, title, filterName, extension) {
  return pickInto(fieldEl, {
    title,
    directory: false,
    multiple: false,
    filters: [{ name: filterName, extensions: [extension] }],
  });
}

function pickFolder(fieldId) {
  const fieldEl = byId(fieldId);
  return pickInto(fieldEl, {
    title: FOLDER_TITLE,
    directory: true,
    multiple: false,
    defaultPath: fieldEl.value,
  });
}

async function select_py_file() {
  await pickFile(pyFileEl, '选择程序启动文件', 'Python脚本', 'py');
}

async function select_icon_file() {
  await pickFile(byId('icon-file'), '选择一个图标', 'Icon', 'ico');
}

async function select_splash_img_file() {
  await pickFile(byId('splash-img-file'), '选择一张图片', 'PNG格式', 'png');
}

async function select_target_path() {
  await pickFolder('target-path');
}

async function select_work_path() {
  await pickFolder('work-path');
}

async function select_spec_path() {
  await pickFolder('spec-path');
}
