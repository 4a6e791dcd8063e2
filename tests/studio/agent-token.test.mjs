// Reading the agent's access token from the address fragment the agent opens
// the studio at, without a browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { splitTokenFragment } from '../../public/studio/agent-api.js';

test('the token and the rest of the fragment', { timeout: 5000 }, () => {
  const cases = [
    ['#token=0a1b2c', { token: '0a1b2c', rest: '' }],
    ['#token=a+b', { token: 'a+b', rest: '' }],
    ['#token=s3cr3t%2Fx&view=1', { token: 's3cr3t/x', rest: 'view=1' }],
    ['#view=1&token=t', { token: 't', rest: 'view=1' }],
    // A value that is not valid percent-encoding is taken as it stands.
    ['#token=100%', { token: '100%', rest: '' }],
    // An empty value is no token, but it still leaves the address.
    ['#token=', { token: '', rest: '' }],
    ['#view=1', null],
    ['#mytoken=x', null],
    ['', null],
  ];
  for (const [hash, expected] of cases) assert.deepEqual(splitTokenFragment(hash), expected, hash);
});
