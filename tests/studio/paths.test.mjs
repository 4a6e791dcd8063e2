// The page's path rules, without a browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { childPath, comparablePath, fileExtension, fileName, insideRoot, listingPath, pathUnderRoot, pathWithinRoot } from '../../public/studio/paths.js';

test('comparablePath: one separator, no dot segments, no trailing separator', { timeout: 5000 }, () => {
  const cases = [
    ['/home/ana/', '/home/ana'],
    ['/home//ana/./src', '/home/ana/src'],
    ['/home/ana/../bo', '/home/bo'],
    ['/..', '/..'],
    ['/', '/'],
    ['C:\\Users\\Ana\\', 'C:/Users/Ana'],
    ['rel/./x/../y', 'rel/y'],
  ];
  for (const [path, expected] of cases) assert.equal(comparablePath(path), expected, path);
});

test('pathWithinRoot: inside gives the relative path, anything else null', { timeout: 5000 }, () => {
  const cases = [
    ['/home/ana/proj/src/a.js', '/home/ana/proj', 'src/a.js'],
    ['/home/ana/proj/a.js', '/home/ana/proj/', 'a.js'],
    ['/home/ana/proj/../proj/a.js', '/home/ana/proj', 'a.js'],
    // A sibling that merely starts with the root's name is outside.
    ['/home/ana/proj.old/a.js', '/home/ana/proj', null],
    ['/home/ana/proj', '/home/ana/proj', null],
    ['/home/ana/aaa', '/home/ana/proj', null],
    // POSIX names are case-sensitive; drive paths are not.
    ['/home/ana/Proj/a.js', '/home/ana/proj', null],
    ['c:\\users\\ana\\proj\\a.js', 'C:\\Users\\Ana\\proj', 'a.js'],
    ['D:\\x\\a.js', 'C:\\x', null],
    ['/a/b.js', '/', 'a/b.js'],
    // A root that is not absolute names nothing the listing could give.
    ['proj/a.js', 'proj', null],
  ];
  for (const [file, root, expected] of cases) assert.equal(pathWithinRoot(file, root), expected, `${file} in ${root}`);
});

test('childPath, fileName and fileExtension', { timeout: 5000 }, () => {
  assert.equal(childPath('/home/ana', 'nueva'), '/home/ana/nueva');
  assert.equal(childPath('/', 'nueva'), '/nueva');
  assert.equal(fileName('src/app.js'), 'app.js');
  assert.equal(fileName('README'), 'README');
  const extensions = [['a.js', 'js'], ['SHOUT.HTML', 'HTML'], ['src.old/Makefile', 'old/Makefile'], ['Makefile', 'Makefile'], ['x.tar.gz', 'gz']];
  for (const [path, expected] of extensions) assert.equal(fileExtension(path), expected, path);
});

test('the assistant\'s paths: where each tool\'s path leads, and whether that is inside the project root', { timeout: 5000 }, () => {
  const posix = '/home/ana/proj';
  const windows = 'C:\\Users\\Ana\\proj';
  const cases = [
    // [tool's resolution, path, root, separator, where it leads, inside]
    [pathUnderRoot, 'src/a.js', posix, '/', '/home/ana/proj/src/a.js', true],
    [pathUnderRoot, '/etc/passwd', posix, '/', '/home/ana/proj/etc/passwd', true],
    [pathUnderRoot, '../outside/secret.env', posix, '/', '/home/ana/outside/secret.env', false],
    [pathUnderRoot, 'src/../../proj.old/x', posix, '/', '/home/ana/proj.old/x', false],
    [pathUnderRoot, '../../../../../x', posix, '/', '/x', false],
    [pathUnderRoot, 'a\\..\\..\\x', posix, '/', '/home/ana/proj/a\\..\\..\\x', true],
    [pathUnderRoot, '..\\secret.env', windows, '\\', 'C:\\Users\\Ana\\secret.env', false],
    [pathUnderRoot, 'SRC/a.js', windows, '\\', 'C:\\Users\\Ana\\proj\\SRC\\a.js', true],
    [listingPath, '', posix, '/', '/home/ana/proj', true],
    [listingPath, '.', posix, '/', '/home/ana/proj', true],
    [listingPath, 'src/', posix, '/', '/home/ana/proj/src', true],
    [listingPath, '..', posix, '/', '/home/ana', false],
    [listingPath, '/etc', posix, '/', '/etc', false],
    [listingPath, '/home/ana/proj/src', posix, '/', '/home/ana/proj/src', true],
    [listingPath, 'c:/users/ana/proj/x', windows, '\\', 'c:\\users\\ana\\proj\\x', true],
    [listingPath, 'D:\\data', windows, '\\', 'D:\\data', false],
  ];
  for (const [resolve, path, root, separator, leads, inside] of cases) {
    const label = `${resolve.name}(${path}) in ${root}`;
    assert.equal(resolve(root, path, separator), leads, label);
    assert.equal(insideRoot(leads, root, separator), inside, label);
  }
  assert.equal(insideRoot('/x', '/'), true);
});
