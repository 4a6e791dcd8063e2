// Writes the editor library's tags as the studio's head does: its style sheet, early
// requests for its scripts, and its loader, all under the build's version.
(function () {
  var settings = window.vantrelSettings;
  var version = settings.carriedVersion ? 'v=' + encodeURIComponent(settings.carriedVersion) : '';
  var editorAt = settings.editorLocation;
  var pinned = function (url) { return version ? url + '?' + version : url; };
  window.require = { paths: { vs: editorAt } };
  if (version) window.require.urlArgs = version;
  window.MonacoEnvironment = { getWorkerUrl: function () { return pinned(editorAt + '/base/worker/workerMain.js'); } };
  var head = '<link rel="stylesheet" href="' + pinned(editorAt + '/editor/editor.main.css') + '" data-name="vs/editor/editor.main">';
  ['/editor/editor.main.js', '/editor/editor.main.nls.js'].forEach(function (file) {
    head += '<link rel="preload" as="script" href="' + pinned(editorAt + file) + '">';
  });
  head += '<script src="' + pinned(editorAt + '/loader.js') + '"><\/script>';
  document.write(head);
})();
