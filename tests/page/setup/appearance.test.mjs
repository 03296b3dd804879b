import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { goToStep, launch, openPage, settle } from '../support/setup_page.mjs';

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

// selector, property, light value, dark value (computed)
const COLOURS = [
  ['body', 'background-color', 'rgb(248, 250, 252)', 'rgb(15, 23, 42)'],
  ['body', 'color', 'rgb(30, 41, 59)', 'rgb(226, 232, 240)'],
  ['.card', 'background-color', 'rgb(255, 255, 255)', 'rgb(30, 41, 59)'],
  ['.card', 'border-top-color', 'rgba(226, 232, 240, 0.7)', 'rgba(51, 65, 85, 0.7)'],
  ['.card', 'box-shadow', 'rgba(15, 23, 42, 0.08) 0px 4px 24px 0px', 'rgba(0, 0, 0, 0.3) 0px 4px 24px 0px'],
  ['.progress', 'background-color', 'rgb(241, 245, 249)', 'rgb(51, 65, 85)'],
  ['#step1 .desc', 'color', 'rgb(100, 116, 139)', 'rgb(148, 163, 184)'],
  ['.welcome-sub', 'color', 'rgb(100, 116, 139)', 'rgb(148, 163, 184)'],
  ['#notifBadge', 'background-color', 'rgb(254, 242, 242)', 'rgba(220, 38, 38, 0.15)'],
  ['#notifBadge', 'color', 'rgb(220, 38, 38)', 'rgb(248, 113, 113)'],
  ['#micBadge', 'background-color', 'rgb(241, 245, 249)', 'rgb(51, 65, 85)'],
  ['#notifHint', 'color', 'rgb(217, 119, 6)', 'rgb(251, 191, 36)'],
  ['#backBtn', 'background-color', 'rgb(241, 245, 249)', 'rgb(51, 65, 85)'],
  ['#backBtn', 'color', 'rgb(71, 85, 105)', 'rgb(203, 213, 225)'],
  ['#backBtn', 'border-top-color', 'rgb(226, 232, 240)', 'rgb(71, 85, 105)'],
  ['.toggle-row', 'background-color', 'rgb(248, 250, 252)', 'rgb(15, 23, 42)'],
  ['.toggle-row', 'border-top-color', 'rgb(226, 232, 240)', 'rgb(71, 85, 105)'],
  ['.done-icon', 'background-color', 'rgb(236, 253, 245)', 'rgba(5, 150, 105, 0.15)'],
  ['#nextBtn', 'color', 'rgb(255, 255, 255)', 'rgb(255, 255, 255)'],
  ['.step-label', 'color', 'rgb(148, 163, 184)', 'rgb(148, 163, 184)'],
];

// On step 1 after a denied notification request, so the badge and hint are showing.
async function deniedStep(colorScheme) {
  const { page } = await openPage(browser, { colorScheme, notification: 'denied' });
  await goToStep(page, 1);
  await page.click('#notifBtn');
  await settle(page);
  return page;
}

async function computed(page) {
  return page.evaluate((rows) => {
    return rows.map(([selector, property]) => getComputedStyle(document.querySelector(selector)).getPropertyValue(property));
  }, COLOURS);
}

// Screenshots for people to look at, when the build says where.
async function keepScreenshot(page, name) {
  if (!process.env.ZS_SCREENSHOT_DIR) return;
  mkdirSync(process.env.ZS_SCREENSHOT_DIR, { recursive: true });
  await page.screenshot({ path: join(process.env.ZS_SCREENSHOT_DIR, name) });
}

describe('colour schemes', () => {
  for (const [scheme, column] of [['light', 2], ['dark', 3]]) {
    test(`${scheme} scheme`, async () => {
      const page = await deniedStep(scheme);
      await page.waitForFunction(() => !document.getAnimations().length);
      const values = await computed(page);
      assert.deepEqual(
        COLOURS.map((row, i) => [row[0], row[1], values[i]]),
        COLOURS.map((row) => [row[0], row[1], row[column]])
      );
      await keepScreenshot(page, `setup-page-step2-${scheme}.png`);
      await goToStep(page, 3);
      await page.waitForFunction(() => !document.getAnimations().length);
      await keepScreenshot(page, `setup-page-summary-${scheme}.png`);
    });
  }
});

describe('layout', () => {
  test('the hidden attribute wins over every class, and sizes are as drawn', async () => {
    const { page } = await openPage(browser);
    const layout = await page.evaluate(() => {
      const box = (selector) => {
        const rect = document.querySelector(selector).getBoundingClientRect();
        return [Math.round(rect.width), Math.round(rect.height)];
      };
      return {
        hiddenDisplays: ['#backBtn', '#skipBtn', '#step1', '#notifHint'].map((s) => getComputedStyle(document.querySelector(s)).display),
        card: box('.card'),
        progress: box('.progress')[1],
        logoTile: box('.logo-wrap'),
        font: getComputedStyle(document.body).fontFamily,
      };
    });
    assert.deepEqual(layout.hiddenDisplays, ['none', 'none', 'none', 'none']);
    assert.equal(layout.card[0], 460);
    assert.equal(layout.progress, 4);
    assert.deepEqual(layout.logoTile, [72, 72]);
    assert.equal(layout.font, '-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif');

    await goToStep(page, 1);
    const icon = await page.evaluate(() => {
      const tile = document.querySelector('#step1 .icon-box');
      const svg = tile.querySelector('svg');
      return {
        tile: [tile.getBoundingClientRect().width, tile.getBoundingClientRect().height, getComputedStyle(tile).backgroundColor],
        drawing: [svg.getBoundingClientRect().width, svg.getAttribute('viewBox'), svg.getAttribute('stroke'), svg.getAttribute('stroke-width'), svg.getAttribute('fill')],
      };
    });
    assert.deepEqual(icon, {
      tile: [56, 56, 'rgba(36, 139, 255, 0.08)'],
      drawing: [28, '0 0 24 24', '#248bff', '1.8', 'none'],
    });
  });

  test('every step works without the network; only the logo is missing', async () => {
    const { page, pageErrors } = await openPage(browser, { notification: 'granted', microphone: 'NotAllowedError' });
    assert.equal(await page.$eval('.logo-wrap img', (img) => img.complete && img.naturalWidth), 0);
    await goToStep(page, 1);
    await page.click('#notifBtn');
    await goToStep(page, 1);
    await page.click('#micBtn');
    await goToStep(page, 2);
    assert.deepEqual(
      await page.$$eval('#summaryList .status', (cells) => cells.map((cell) => cell.textContent)),
      ['Enabled', 'Skipped', 'Skipped'] // a denied permission reads Skipped too
    );
    assert.deepEqual(pageErrors, []);
  });
});
