// Writes into the head what the build's settings name: the style sheets, so they
// apply before the page is first drawn, the import map of the identity library,
// and early requests for the scripts the page loads later, so that their bytes
// arrive while the page is still being parsed. A classic script on purpose: it
// must run while the head is parsed.
(function () {
  var settings = window.vantrelSettings;
  // A carried file's address under this build's version, which browsers keep
  // without asking again; an address elsewhere is left as it is.
  window.vantrelCarriedUrl = function (url) {
    url = String(url);
    if (!settings.carriedVersion || url.charAt(0) !== '/' || url.charAt(1) === '/') return url;
    return url + (url.indexOf('?') < 0 ? '?' : '&') + 'v=' + encodeURIComponent(settings.carriedVersion);
  };
  var carried = window.vantrelCarriedUrl;
  function attribute(value) {
    return String(value).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
  }
  // Everything goes to the parser in one write at the end: each write is a pass of
  // the parser, and there are tags for every module of the page.
  var head = '';
  function writeLink(rel, href, extra) {
    head += '<link rel="' + rel + '" href="' + attribute(href) + '"' + (extra || '') + '>';
  }
  writeLink('stylesheet', carried(settings.fontStylesheet));
  // data-name lets the editor's loader see that its style sheet is already here.
  writeLink('stylesheet', carried(settings.editorLocation + '/editor/editor.main.css'), ' data-name="vs/editor/editor.main"');
  // firebase-auth.js imports firebase-app.js by its published address; both must
  // come from the same place so there is one app registry. The map comes before
  // any module is asked for. The page's own modules import each other by plain
  // relative names; the map sends those to their versioned addresses, which the
  // browser keeps, so a later visit asks the agent for none of them: the first
  // screen's and those imported when first used alike.
  var modules = settings.pageModules || [];
  var imports = {
    'https://www.gstatic.com/firebasejs/11.2.0/firebase-app.js': carried(settings.identityLocation + '/firebase-app.js'),
  };
  modules.concat(settings.laterModules || []).forEach(function (module) { imports[module] = carried(module); });
  head += '<script type="importmap">' + JSON.stringify({ imports: imports }).replace(/</g, '\\u003c') + '<\/script>';
  [
    settings.editorLocation + '/loader.js',
    settings.editorLocation + '/editor/editor.main.js',
    settings.editorLocation + '/editor/editor.main.nls.js',
    settings.markedLocation,
    settings.sanitizerLocation,
  ].forEach(function (src) { writeLink('preload', carried(src), ' as="script"'); });
  // Every module of the first screen at once, rather than one level of imports after another.
  modules.forEach(function (module) { writeLink('modulepreload', carried(module)); });
  document.write(head);
})();
