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
  var carried = window.vantrelCarriedUrl;
  // The editor's module loader reads its configuration from the page-wide require;
  // its modules are asked for under the same version as the page's other files.
  var loader = settings.editorLocation + '/loader.js';
  window.require = { paths: { vs: settings.editorLocation } };
  if (carried(loader) !== loader) window.require.urlArgs = 'v=' + encodeURIComponent(settings.carriedVersion);
  // Left to itself the editor names its worker through the loader twice over, so the
  // address carries the version twice and is never the pinned one browsers keep.
  window.MonacoEnvironment = {
    getWorkerUrl: function () { return carried(settings.editorLocation + '/base/worker/workerMain.js'); },
  };
  writeScript(carried(loader));
  // The parser and the sanitiser would register with the editor's module loader
  // instead of becoming page globals while that loader advertises itself.
  document.write('<script>window.vantrelAmdMark = define.amd; delete define.amd;<\/script>');
  writeScript(carried(settings.markedLocation));
  writeScript(carried(settings.sanitizerLocation));
  // The editor itself (megabytes of script) loads through its loader, beside the
  // page rather than in its way: neither the first paint nor the studio's modules
  // wait for it to be compiled. The request starts once the loader advertises
  // itself again, so no part of the editor runs while it does not.
  document.write('<script>define.amd = window.vantrelAmdMark; delete window.vantrelAmdMark;' +
    ' require([\'vs/editor/editor.main\'], function () {});<\/script>');
})();
