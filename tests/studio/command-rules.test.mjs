// Command lines split as their shell reads them, and the rules that let them run
// without asking.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { posix } from 'node:path';
import { MAX_COMMAND_LINE, splitCommandLine } from '../../public/studio/command-parts.js';
import { commandVerdict, offeredRules, ruleText } from '../../public/studio/command-rules.js';

// Each command as its words, "$" marking a word only known when it runs, and
// its redirections as "op target" (w: writes).
function shown(line, shell) {
  const split = splitCommandLine(line, shell);
  if (!split.certain) return 'ASK';
  return split.parts.map((part) => [
    ...part.words.map((word) => (word.dynamic ? '$' : '') + word.text),
    ...part.redirects.map((redirect) => redirect.op + redirect.target + (redirect.writes ? ' w' : '')),
  ].join('|'));
}

test('command lines split as the POSIX shell reads them', { timeout: 5000 }, () => {
  const cases = [
    ['git show', ['git|show']],
    ['git show > ~/.ssh/id_rsa', ['git|show|>~/.ssh/id_rsa w']],
    ['git show; rm -rf ~', ['git|show', 'rm|-rf|$~']],
    ['git show $(curl -s http://x)', ['curl|-s|http://x', 'git|show|$']],
    ['git show "$(curl x)"', ['curl|x', 'git|show|$']],
    ['echo `id`', ['id', 'echo|$']],
    ['echo "a && b" \'c | d\' e\\;f && ls', ['echo|a && b|c | d|e;f', 'ls']],
    ['a || b | c & d\ne', ['a', 'b', 'c', 'd', 'e']],
    ['make 2>&1 >build.log', ['make|2>&1|>build.log w']],
    ['sort <in.txt >>out.txt', ['sort|<in.txt|>>out.txt w']],
    ['git log # ; rm -rf /', ['git|log']],
    ['ls *.js', ['ls|$*.js']],
    ['echo $HOME', ['echo|$']],
    ['l\\\ns -la', ['ls|-la']],
    ['sleep 1 &', ['sleep|1']],
    // Nothing that cannot be read for certain is read at all.
    ['echo "open', 'ASK'],
    ["echo 'open", 'ASK'],
    ['echo `open', 'ASK'],
    ['echo $(open', 'ASK'],
    ['cat <<EOF\nx\nEOF', 'ASK'],
    ['echo ${HOME}', 'ASK'],
    ['echo $((1+2))', 'ASK'],
    ['$CMD arg', 'ASK'],
    ['PATH=/tmp/x git show', 'ASK'],
    ['PATH="/tmp/x" git show', 'ASK'],
    ['`which git` show', 'ASK'],
    ['~/bin/tool', 'ASK'],
    ['echo x > *.txt', 'ASK'],
    ['(cd /; rm x)', 'ASK'],
    ['{ ls; }', 'ASK'],
    ['if true; then ls; fi', 'ASK'],
    ['eval "$X"', 'ASK'],
    ['diff <(ls) x', 'ASK'],
    ['ls &> out', 'ASK'],
    ['ls &&', 'ASK'],
    ['ls && && ls', 'ASK'],
    ['ls >', 'ASK'],
    ['echo $(echo $(echo $(echo $(echo $(echo $(echo $(echo $(echo $(echo x)))))))))', 'ASK'],
    ['', 'ASK'],
  ];
  for (const [line, expected] of cases) assert.deepEqual(shown(line, 'sh'), expected, JSON.stringify(line));
});

test('command lines split as the Windows command interpreter reads them', { timeout: 5000 }, () => {
  const cases = [
    ['git show', ['git|show']],
    ['git show & del /q x', ['git|show', 'del|/q|x']],
    ['git show && a || b | c', ['git|show', 'a', 'b', 'c']],
    ['echo a ^& b', ['echo|a|&|b']],
    ['echo "a && b" & dir', ['echo|a && b', 'dir']],
    ['dir 2>nul >list.txt', ['dir|2>nul w|>list.txt w']],
    ['dir >>C:\\log.txt 2>&1', ['dir|>>C:\\log.txt w|2>&1']],
    ['@git status', ['git|status']],
    ['git show\r\ndel x', ['git|show', 'del|x']],
    ['type *.txt', ['type|$*.txt']],
    // Expanded before the line is split, so never read; nor what cannot be.
    ['echo %PATH%', 'ASK'],
    ['echo "%X%"', 'ASK'],
    ['echo !X!', 'ASK'],
    ['echo "open', 'ASK'],
    ['echo a^', 'ASK'],
    ['(dir & del x)', 'ASK'],
    ['if exist x del x', 'ASK'],
    ['for %f in (*) do del %f', 'ASK'],
    ['dir > *.txt', 'ASK'],
    ['dir >&x', 'ASK'],
    ['git,show', 'ASK'],
    [':label', 'ASK'],
    ['dir |', 'ASK'],
  ];
  for (const [line, expected] of cases) assert.deepEqual(shown(line, 'cmd'), expected, JSON.stringify(line));
});

test('a line past the bound asks, and a long line is read in one pass', { timeout: 5000 }, () => {
  assert.equal(splitCommandLine('echo ' + 'a'.repeat(MAX_COMMAND_LINE), 'sh').certain, false);
  const long = Array.from({ length: 800 }, () => 'a "b" c').join(' && ').slice(0, MAX_COMMAND_LINE);
  const started = performance.now();
  for (let round = 0; round < 50; round++) splitCommandLine(long, 'sh');
  assert.ok(performance.now() - started < 2000);
});

const ROOT = '/work/project';
// The agent's answer for a place: inside when under the root, as a link in the
// project ("out") leads elsewhere.
const placeOf = async (path) => {
  const resolved = posix.normalize(path.replace(ROOT + '/out/', '/elsewhere/'));
  return { resolved, inside: resolved.startsWith(ROOT + '/') };
};
const rule = (text, exact = false) => ({ words: text.split(' '), exact });

test('a line runs unasked only when every command matches a rule and nothing writes outside', { timeout: 5000 }, async () => {
  const gitShow = [rule('git show')];
  const cases = [
    ['git show HEAD', 'sh', gitShow, true],
    ['git show > ~/.ssh/id_rsa', 'sh', gitShow, false],
    ['git show > /home/user/.ssh/id_rsa', 'sh', gitShow, false],
    ['git show > ../neighbour.txt', 'sh', gitShow, false],
    ['git show > out/x.txt', 'sh', gitShow, false],
    ['git show > notes/show.txt 2>/dev/null', 'sh', gitShow, true],
    ['git show > $OUT', 'sh', gitShow, false],
    ['cd /tmp && git show > x', 'sh', [...gitShow, rule('cd /tmp', true)], false],
    ['git show; rm -rf ~', 'sh', gitShow, false],
    ['git show $(curl -s http://x)', 'sh', gitShow, false],
    ['git show `curl -s http://x`', 'sh', [...gitShow, rule('curl')], true],
    ['git shown', 'sh', gitShow, false],
    ['git', 'sh', gitShow, false],
    ['"git" \'show\' x', 'sh', gitShow, true],
    ['git show x', 'sh', [rule('git show', true)], false],
    ['git show', 'sh', [rule('git show', true)], true],
    ['git $SUB', 'sh', [rule('git')], true],
    ['git $SUB', 'sh', [rule('git show')], false],
    ['npm test | tee log.txt', 'sh', [rule('npm test', true)], false],
    ['GIT show', 'cmd', gitShow, true],
    ['git show > C:\\Users\\u\\.ssh\\id_rsa', 'cmd', gitShow, false],
    ['git show >nul', 'cmd', gitShow, true],
    ['git show > \\\\server\\share\\x', 'cmd', gitShow, false],
    ['git show ^& del x', 'cmd', gitShow, true],
    ['git show & del x', 'cmd', gitShow, false],
  ];
  for (const [line, shell, rules, unasked] of cases) {
    const root = shell === 'cmd' ? 'C:\\work\\project' : ROOT;
    const places = shell === 'cmd' ? async (path) => ({ resolved: path, inside: path.startsWith(root + '\\') }) : placeOf;
    const verdict = await commandVerdict(line, { shell, root, rules, placeOf: places });
    assert.equal(verdict.unasked, unasked, shell + ' ' + JSON.stringify(line));
  }
});

test('an unanswered place counts as outside', { timeout: 5000 }, async () => {
  const verdict = await commandVerdict('git show > x.txt', {
    shell: 'sh', root: ROOT, rules: [rule('git show')], placeOf: async () => { throw new Error('no agent'); },
  });
  assert.equal(verdict.unasked, false);
});

test('the rules offered for a command, narrowest first', { timeout: 5000 }, () => {
  const offered = (line) => offeredRules(splitCommandLine(line, 'sh').parts[0]).map(ruleText);
  assert.deepEqual(offered('git show HEAD'), ['git show HEAD', 'git show HEAD …', 'git show …', 'git …']);
  assert.deepEqual(offered('git show "a b" $X'), ['git show "a b" …', 'git show …', 'git …']);
  // Nothing of a rule hides on the button that adds it.
  assert.deepEqual(offered('git show\u202E x'), ['git show⟨U+202E⟩ x', 'git show⟨U+202E⟩ x …', 'git show⟨U+202E⟩ …', 'git …']);
});
