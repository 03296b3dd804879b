import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { goToStep, launch, openPage, settle, summary } from '../support/setup_page.mjs';

let browser;
before(async () => (browser = await launch()));
after(async () => browser?.close());

const launchRow = async (page) => (await summary(page))[2];
const checked = (page) => page.isChecked('#autostartCheck');

describe('launch at login without the bridge', () => {
  test('the switch only records the choice, and the whole row toggles it', async () => {
    const { page } = await openPage(browser);
    await goToStep(page, 3);
    assert.equal(await checked(page), false);
    await page.click('.toggle-desc');
    assert.equal(await checked(page), true);
    await page.click('#nextBtn');
    assert.deepEqual(await launchRow(page), {
      icon: 'check-icon',
      label: 'Launch at Login',
      status: 'Enabled',
      statusClass: 'status ok',
    });
  });

  test('checking and clearing again reads Skipped', async () => {
    const { page } = await openPage(browser);
    await goToStep(page, 3);
    await page.click('#autostartCheck');
    await page.click('.toggle-label');
    await page.click('#nextBtn');
    assert.equal((await launchRow(page)).status, 'Skipped');
  });

  for (const [name, shape] of [
    ['an empty global object', {}],
    ['a global object without its call', { core: {} }],
    ['a call that is no function', { core: { invoke: 'nope' } }],
  ]) {
    test(`${name} is no bridge`, async () => {
      const { page, pageErrors } = await openPage(browser, { bridge: { shape } });
      await goToStep(page, 3);
      await page.click('#autostartCheck');
      await page.click('#nextBtn');
      assert.equal((await launchRow(page)).status, 'Enabled');
      assert.deepEqual(pageErrors, []);
    });
  }
});

describe('launch at login with a bridge', () => {
  test('the state is asked once at start, with no arguments, and sets the switch', async () => {
    const { page } = await openPage(browser, { bridge: { setup_check_autostart: true } });
    await settle(page);
    assert.deepEqual(await page.evaluate(() => window.__test.invokes), [['setup_check_autostart']]);
    assert.equal(await checked(page), true);
    await goToStep(page, 4);
    assert.equal((await launchRow(page)).status, 'Enabled');
  });

  test('a failed query is ignored without a message', async () => {
    const { page, consoleErrors } = await openPage(browser, { bridge: { setup_check_autostart: { reject: 'no service' } } });
    await settle(page);
    assert.equal(await checked(page), false);
    await goToStep(page, 4);
    assert.equal((await launchRow(page)).status, 'Skipped');
    assert.deepEqual(consoleErrors, []);
  });

  test('the switch enables and disables through the commands', async () => {
    const { page } = await openPage(browser, {
      bridge: { setup_check_autostart: false, setup_enable_autostart: true, setup_disable_autostart: false },
    });
    await goToStep(page, 3);
    await page.click('#autostartCheck');
    await page.click('#autostartCheck');
    await page.click('#autostartCheck');
    await settle(page);
    assert.deepEqual(await page.evaluate(() => window.__test.invokes), [
      ['setup_check_autostart'],
      ['setup_enable_autostart'],
      ['setup_disable_autostart'],
      ['setup_enable_autostart'],
    ]);
    await page.click('#nextBtn');
    assert.equal((await launchRow(page)).status, 'Enabled');
  });

  test('a failed change is reported on the console and not recorded', async () => {
    const { page, consoleErrors } = await openPage(browser, {
      bridge: { setup_check_autostart: false, setup_enable_autostart: { reject: 'cannot write the entry' } },
    });
    await goToStep(page, 3);
    await page.click('#autostartCheck');
    await settle(page);
    assert.equal(await checked(page), true, 'the box stays where the user put it');
    assert.deepEqual(consoleErrors, ['autostart toggle failed: cannot write the entry']);
    await page.click('#nextBtn');
    assert.equal((await launchRow(page)).status, 'Skipped');
  });

  test('the answer of a change is not read: success alone records the choice', async () => {
    const { page } = await openPage(browser, {
      bridge: { setup_check_autostart: false, setup_enable_autostart: false },
    });
    await goToStep(page, 3);
    await page.click('#autostartCheck');
    await settle(page);
    await page.click('#nextBtn');
    assert.equal((await launchRow(page)).status, 'Enabled');
  });
});
