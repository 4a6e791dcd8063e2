// Writes the tags of the outside libraries that the build's settings name, in
// document order, before the studio's modules run. A classic script on purpose:
// the editor's loader and the page-global libraries must load synchronously.
(function () {
  var settings = window.vantrelSettings;
  function attribute(value) {
    return String(value).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
  }
  function writeScript(src) {
    document.write('<script src="' + attribute(src) + '"><\/script>');
  }
  // The editor's module loader reads its configuration from the page-wide require.
  window.require = { paths: { vs: settings.editorLocation } };
  writeScript(settings.editorLocation + '/loader.js');
  writeScript(settings.editorLocation + '/editor/editor.main.nls.js');
  writeScript(settings.editorLocation + '/editor/editor.main.js');
  // The parser and the sanitiser would register with the editor's module loader
  // instead of becoming page globals while that loader advertises itself.
  document.write('<script>window.vantrelAmdMark = define.amd; delete define.amd;<\/script>');
  writeScript(settings.markedLocation);
  writeScript(settings.sanitizerLocation);
  document.write('<script>define.amd = window.vantrelAmdMark; delete window.vantrelAmdMark;<\/script>');
  // firebase-auth.js imports firebase-app.js by its published address; both must
  // come from the same place so there is one app registry.
  document.write('<script type="importmap">' + JSON.stringify({
    imports: {
      'https://www.gstatic.com/firebasejs/11.2.0/firebase-app.js': settings.identityLocation + '/firebase-app.js',
    },
  }).replace(/</g, '\\u003c') + '<\/script>');
})();
