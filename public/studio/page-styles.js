// Writes the style sheets that the build's settings name, in document order,
// so they apply before the page is first drawn. A classic script on purpose:
// it must run while the head is parsed.
(function () {
  var settings = window.vantrelSettings;
  function attribute(value) {
    return String(value).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
  }
  document.write('<link rel="stylesheet" href="' + attribute(settings.fontStylesheet) + '">');
  // data-name lets the editor's loader see that its style sheet is already here.
  document.write('<link rel="stylesheet" data-name="vs/editor/editor.main" href="' +
    attribute(settings.editorLocation + '/editor/editor.main.css') + '">');
})();
