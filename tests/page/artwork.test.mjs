// The pictures made from art/logo.svg have the sizes and pixel formats their users rely on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { launchBrowser } from './helpers.mjs';

const root = new URL('../../', import.meta.url);
const read = (path) => readFile(new URL(path, root));

// Width, height, bit depth, colour type (6 is RGBA) and interlace method of a PNG.
function pngHeader(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  assert.equal(bytes.toString('latin1', 12, 16), 'IHDR');
  return {
    width: bytes.readUInt32BE(16),
    height: bytes.readUInt32BE(20),
    depth: bytes[24],
    colour: bytes[25],
    interlace: bytes[28],
  };
}

test('the PNG pictures are RGBA, 8 bits a channel, not interlaced, at their sizes', async (t) => {
  const cases = [
    ['page/assets/logo.128x128.png', 256],
    ['icons/32x32.png', 32],
    ['icons/128x128.png', 128],
    ['icons/128x128@2x.png', 256],
  ];
  for (const [path, size] of cases) {
    await t.test(path, async () => {
      assert.deepEqual(pngHeader(await read(path)), { width: size, height: size, depth: 8, colour: 6, interlace: 0 });
    });
  }
});

test('the logo is transparent around the figure and opaque inside it', async () => {
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    const data = (await read('page/assets/logo.128x128.png')).toString('base64');
    const alpha = await page.evaluate(async (b64) => {
      const image = new Image();
      image.src = `data:image/png;base64,${b64}`;
      await image.decode();
      const canvas = new OffscreenCanvas(256, 256);
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      const at = (x, y) => context.getImageData(x, y, 1, 1).data[3];
      return { corners: [at(0, 0), at(255, 0), at(0, 255), at(255, 255)], box: at(128, 160), check: at(198, 198) };
    }, data);
    assert.deepEqual(alpha, { corners: [0, 0, 0, 0], box: 255, check: 255 });
  } finally {
    await browser.close();
  }
});

test('the Windows icon holds a 128 x 128 image of 32 bits a pixel', async () => {
  const ico = await read('icons/icon.ico');
  assert.deepEqual([ico.readUInt16LE(0), ico.readUInt16LE(2)], [0, 1]);
  const entries = Array.from({ length: ico.readUInt16LE(4) }, (_, i) => {
    const at = 6 + 16 * i;
    return [ico[at] || 256, ico[at + 1] || 256, ico.readUInt16LE(at + 6)];
  });
  assert.ok(entries.some(([w, h, bits]) => w === 128 && h === 128 && bits === 32), JSON.stringify(entries));
});

test('the macOS icon family is whole and holds the 128 x 128 image', async () => {
  const icns = await read('icons/icon.icns');
  assert.equal(icns.toString('latin1', 0, 4), 'icns');
  assert.equal(icns.readUInt32BE(4), icns.length);
  const types = [];
  for (let at = 8; at < icns.length; at += icns.readUInt32BE(at + 4)) types.push(icns.toString('latin1', at, at + 4));
  assert.ok(types.includes('it32') && types.includes('t8mk'), types.join(','));
});
