// Generates the expected answers of the URL and URL-pattern tables from reference implementations:
// node's own URL class and the urlpattern-polyfill package. Run from the repository root:
//   node tests/oracle/url_cases.mjs
// and commit the JSON files it writes under tests/data/url/.
import 'urlpattern-polyfill';
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const dataDir = fileURLToPath(new URL('../data/url/', import.meta.url));

// Our parser refuses two things the standard accepts: user info, and hosts that are not plain ASCII
// (non-ASCII or punycode labels). Cases that hit either carry the reason.
const refusal = (input) => {
  let url;
  try { url = new URL(input); } catch { return null; }
  const [, scheme, rest] = /^([a-z][a-z0-9+.-]*):(.*)$/is.exec(input.replace(/^[\x00-\x20]+/, '')) ?? [];
  const special = ['http', 'https', 'ws', 'wss', 'ftp'].includes(scheme?.toLowerCase());
  let authority = null;
  if (special) authority = rest.replace(/^[\/\\]*/, '').split(/[\/\\?#]/)[0];
  else if (rest?.startsWith('//')) authority = rest.slice(2).split(/[\/?#]/)[0];
  if (authority !== null && authority.includes('@')) return 'user info';
  if (url.hostname.split('.').some((label) => label.startsWith('xn--'))) return 'non-ASCII host';
  return null;
};

// ---- URL parsing -----------------------------------------------------------------------------

const parseInputs = [
  'https://app.zelksolen.com/app/login', 'HTTPS://APP.ZelkSolen.COM/App/Login', 'https://app.zelksolen.com',
  'https://app.zelksolen.com:443/x', 'https://app.zelksolen.com:0443/x', 'https://app.zelksolen.com:8443/',
  'http://app.zelksolen.com:80/', 'http://app.zelksolen.com:443/', 'https://app.zelksolen.com:/',
  'https://app.zelksolen.com:65535/', 'https://app.zelksolen.com:65536/', 'https://app.zelksolen.com:8x/',
  'https://app.zelksolen.com./', 'https://app.zelksolen.com..', 'https://.example.com/',
  ' \t https://app.zelksolen.com/ \n', 'https://app.zel\tksolen.com/a\nb', '\u0001https://a.com/\u001f',
  'https:app.zelksolen.com/x', 'https:/app.zelksolen.com/x', 'https:\\\\app.zelksolen.com\\a\\b',
  'https:///app.zelksolen.com/', 'https://', 'https:///', 'http://:80/', 'http://a:b@c/',
  'https://user@app.zelksolen.com/', 'https://user:pass@app.zelksolen.com/', 'https://@app.zelksolen.com/',
  'https://app.zelksolen.com@evil.example/', 'https://evil.example/?x=app.zelksolen.com',
  'http://127.0.0.1/', 'http://127.1/', 'http://0x7f.1/', 'http://0177.0.0.1/', 'http://2130706433/',
  'http://127.0.0.1./', 'http://1.2.3.4.5/', 'http://256.0.0.1/', 'http://1.2.3.256/', 'http://1.2.65536/',
  'http://0x100000000/', 'http://4294967295/', 'http://4294967296/', 'http://08.1.2.3/', 'http://1..2/',
  'http://09/', 'http://0x/', 'http://a.0x1g/', 'http://a.09/', 'http://1.2.3.x/', 'http://x.1.2.3/',
  'http://[::1]/', 'http://[::1]:8080/', 'http://[0:0:0:0:0:0:0:1]/', 'http://[1:0:0:2::3:0]/',
  'http://[1::]/', 'http://[::]/', 'http://[::ffff:127.0.0.1]/', 'http://[::127.0.0.1]/',
  'http://[ABCD:EF01::1]/', 'http://[1:2:3:4:5:6:7:8]/', 'http://[1:2:3:4:5:6:7:8:9]/', 'http://[::1/',
  'http://[:1]/', 'http://[1:::2]/', 'http://[::1.2.3]/', 'http://[::1.2.3.04]/', 'http://[g::1]/',
  'http://[1:2:3:4:5:6:1.2.3.4]/', 'http://[1:2:3:4:5:6:7:1.2.3.4]/', 'http://[]/',
  'http://a b/', 'http://a<b/', 'http://a%20b/', 'http://a%41.com/', 'http://a%2e.com/', 'http://%zz/',
  'http://a^b/', 'http://a|b/', 'http://a_b-c.example/', 'http://a\u007fb/', 'http://a%00b/',
  'http://bücher.example/', 'http://xn--bcher-kva.example/', 'http://XN--bcher-kva.example/',
  'https://a.com/a/./b/../c', 'https://a.com/a/%2e/b/%2E%2e/c', 'https://a.com/..', 'https://a.com/a/..',
  'https://a.com/a/.', 'https://a.com/../../etc/passwd', 'https://a.com/a b/c"d/<e>/`f`/{g}/^h/|i|',
  'https://a.com/%61%zz', 'https://a.com/é?é#é', 'https://a.com/?a b\'c"d<e>#f g\'h"i<j>`k`',
  'https://a.com/?#', 'https://a.com?x', 'https://a.com#x', 'https://a.com/x?y?z#w#v',
  'https://a.com/\u0000\u001f', 'ws://localhost:80/', 'wss://localhost:443/x', 'ws://localhost:5173/socket',
  'ftp://files.example:21/x', 'zs://localhost/index.html', 'zs://LocalHost/Index.html', 'zs://localhost',
  'zs://localhost:99/a', 'zs://', 'zs:///x', 'zs:/x/../y', 'zs:x', 'zs:a b ?x', 'zs:/.//p', 'zs://h/.//p',
  'zs://a b/', 'zs://a%zz/', 'zs://[::1]/', 'zs-ipc://localhost/plugin%3Awindow%7Ccenter',
  'zs://user@localhost/', 'ZS://localhost/A?B#C', 'zs:', 'zs:?q#f', 'zs://h:/', 'zs://:1/',
  'file:///home/user/setup.html', 'file://localhost/etc/hosts', 'file://host/share/x', 'file:/x',
  'file:x', 'file:', 'file:///C:/a/../..', 'file:///C|/x', 'file://C:/x', 'file:C:\\x\\y',
  'file://LOCALHOST/x', 'file:///a/../../b', 'file://h:1/x', 'about:blank', 'data:text/html,<p>hi</p>',
  'blob:https://app.zelksolen.com/0d3c', 'blob:zs://x/y', 'javascript:alert(1)', 'mailto:a@b.c',
  '', ' ', 'null', 'app.zelksolen.com', '/app/login', '//app.zelksolen.com/', '1http://a/', 'h_t://a/',
  'a+b-c.d://x/', ':foo', 'https://app.zelksolen.com:99999999999999999999/',
];

const parseCases = parseInputs.map((input) => {
  const refused = refusal(input);
  try {
    const url = new URL(input);
    const entry = { input, href: url.href, origin: url.origin, host: url.hostname };
    if (refused) entry.refused = refused;
    return entry;
  } catch {
    return { input, error: true };
  }
});

// ---- URL patterns ----------------------------------------------------------------------------

const patterns = [
  // The grants' remote patterns.
  'https://app.zelksolen.com/*', 'https://zelksolen.com/*', 'http://dev.zelksolen.com/*',
  'https://dev.zelksolen.com/*', 'http://localhost:*/*', 'https://localhost:*/*',
  // What the grammar offers besides.
  'https://app.zelksolen.com', 'https://app.zelksolen.com/', 'https://app.zelksolen.com/app/*',
  'https://app.zelksolen.com/app/:page', 'https://APP.ZelkSolen.COM/*', 'https://app.zelksolen.com:443/*',
  'https://app.zelksolen.com:0443/*', 'https://app.zelksolen.com:8443/*', 'https://app.zelksolen.com:*/*',
  'https://*.example.com/*', 'https://:sub.example.com/*', 'https://*/*', 'http://127.0.0.1:*/*',
  'http://127.1:*/*', 'http://[\\:\\:1]:*/*', '*://app.zelksolen.com/*', 'http*://app.zelksolen.com/*',
  'ws*://localhost:*/*', 'https://app.zelksolen.com/*\\?next=*', 'https://app.zelksolen.com/app/login?next=*', 'https://app.zelksolen.com/*#top',
  'https://app.zelksolen.com?', 'https://app.zelksolen.com#', 'zs://localhost/*', 'zs://localhost',
  'https://app.zelksolen.com/a b', 'https://app.zelksolen.com/foo/../app/*', 'file:///*',
  'https://app.zelksolen.com:x1/*', 'https://app.zelksolen.com/*/login', 'https://app.zelksolen.com/app/*/*',
  'https://:a.:b.com/*', 'https://app.zelksolen.com/\\*', 'https\\://app.zelksolen.com/*',
  // Refused by the standard.
  'https://[::1]/*', 'https://a%41.com/*', '/app/*', 'app.zelksolen.com', 'https://app.zelksolen.com:99999/*',
  'https://app.zelksolen.com/:a/:a',
];

const patternUrls = [
  'https://app.zelksolen.com', 'https://app.zelksolen.com/', 'https://app.zelksolen.com/app/login',
  'https://app.zelksolen.com/app/login?next=%2Fhome#top', 'https://APP.ZELKSOLEN.COM/app',
  'https://app.zelksolen.com:443/x', 'https://app.zelksolen.com:0443/x', 'https://app.zelksolen.com:8443/',
  'http://app.zelksolen.com/', 'https://app.zelksolen.com./', 'https://app.zelksolen.com.evil.example/',
  'https://evil.example/?x=app.zelksolen.com', 'https://evil.example/#app.zelksolen.com',
  'https://evil.example/app.zelksolen.com', 'https://user@app.zelksolen.com/',
  'https://user:pass@app.zelksolen.com/', 'https://app.zelksolen.com@evil.example/', 'https://zelksolen.com/',
  'https://www.zelksolen.com/', 'https://zelksolen.com:443/pricing?plan=pro', 'http://zelksolen.com/',
  'https://dev.zelksolen.com/app/login', 'http://dev.zelksolen.com/app/login', 'http://dev.zelksolen.com:80/',
  'http://dev.zelksolen.com:8080/', 'http://localhost/', 'http://localhost:5173/',
  'http://localhost:5173/some/path?q=1#frag', 'https://localhost:5173/', 'http://LOCALHOST:3000/',
  'http://localhost.:5173/', 'http://localhost.evil.example:5173/', 'http://evil.example/localhost',
  'http://127.0.0.1:5173/', 'http://127.1:5173/', 'https://127.0.0.1/', 'http://[::1]:5173/', 'http://[0:0::1]/',
  'ws://localhost:5173/', 'wss://app.zelksolen.com/', 'zs://localhost/index.html', 'zs://LocalHost/index.html',
  'zs://localhost', 'zs-ipc://localhost/show_main_window', 'file:///home/user/setup.html', 'about:blank',
  'data:text/html,hi', 'https://app.zelksolen.com/%61pp/login', 'https://app.zelksolen.com/a%2Fb',
  'https://app.zelksolen.com/a b', 'https://app.zelksolen.com/../../etc',
  'https://app.zelksolen.com\\app\\login', 'https://app.zelksolen.com/app/login/extra',
  'https://app.zelksolen.com/app/', 'https://app.zelksolen.com/app', 'https://app.zelksolen.com/x/login',
  'https://app.zelksolen.com/*', 'https://sub.example.com/', 'https://a.b.example.com/x', 'https://example.com/',
  'https://.example.com/', 'https://evilexample.com/', 'https://sub.example.com.evil/', 'https://a.b.com/',
  ' https://app.zelksolen.com/ ', 'https://app.zel\tksolen.com/', 'https://0x7f.1/',
  'https://app.zelksolen.com:/', 'https://xn--nxasmq6b.example/', 'https://bücher.example/',
  'https://app.zelksolen.com/?', 'https://app.zelksolen.com/#', 'https://app.zelksolen.com/app/x/y',
];

const departed = (p) => {
  // Our three departures, applied to the standard's reading of the pattern.
  const init = {
    protocol: p.protocol, username: p.username, password: p.password, hostname: p.hostname, port: p.port,
    pathname: p.pathname === '' || p.pathname === '/' ? '*' : p.pathname,
    search: p.search === '' ? '*' : p.search, hash: p.hash === '' ? '*' : p.hash,
  };
  return new URLPattern(init);
};

const patternCases = [];
const addPatternCases = (source, urls) => {
  let pattern = null;
  try { pattern = departed(new URLPattern(source)); } catch { /* refused */ }
  if (!pattern) {
    patternCases.push({ pattern: source, error: true });
    return;
  }
  for (const url of urls) {
    let valid = true;
    try { new URL(url); } catch { valid = false; }
    const entry = { pattern: source, url, match: valid && pattern.test(url) };
    // The reference lower-cases the host of a non-special URL before matching; the standard keeps it
    // as written (only special hosts are case-insensitive), so a literal host pattern cannot match it.
    const host = valid ? new URL(url).hostname : '';
    if (valid && host !== host.toLowerCase() && !['http:', 'https:', 'ws:', 'wss:', 'ftp:', 'file:'].includes(new URL(url).protocol)) {
      if (pattern.hostname !== '*') entry.match = false;
      entry.note = 'opaque host keeps its case';
    }
    if (!valid) entry.url_error = true;
    const refused = valid && refusal(url);
    if (refused) entry.refused = refused;
    patternCases.push(entry);
  }
};
for (const source of patterns) addPatternCases(source, patternUrls);

// Every printable ASCII character inside each component of a pattern, and in the address it should
// match (as written and percent-encoded): which are refused, escaped or matched as themselves.
const escapePattern = (c) => ('\\*+?(){}:'.includes(c) ? '\\' + c : c);
for (let code = 0x20; code < 0x7f; code++) {
  const c = String.fromCharCode(code);
  const e = escapePattern(c);
  const enc = encodeURIComponent(c);
  const shapes = [
    ['https://a' + e + 'b.com/*', ['https://a' + c + 'b.com/', 'https://a' + enc + 'b.com/']],
    ['https://a.com:8' + e + '0/*', ['https://a.com:8' + c + '0/']],
    ['https://a.com/x' + e + 'y', ['https://a.com/x' + c + 'y', 'https://a.com/x' + enc + 'y']],
    ['https://a.com/x\\?a' + e + 'b', ['https://a.com/x?a' + c + 'b', 'https://a.com/x?a' + enc + 'b']],
    ['https://a.com/x#a' + e + 'b', ['https://a.com/x#a' + c + 'b', 'https://a.com/x#a' + enc + 'b']],
  ];
  for (const [source, urls] of shapes) addPatternCases(source, urls);
}

const write = (name, cases) => {
  const lines = cases.map((c) => '  ' + JSON.stringify(c));
  writeFileSync(dataDir + name, '[\n' + lines.join(',\n') + '\n]\n');
  console.log(`${name}: ${cases.length} cases`);
};
write('url_parse_cases.json', parseCases);
write('url_pattern_cases.json', patternCases);
