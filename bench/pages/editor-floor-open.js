// The editor made in the page, and loadFile(path): the file read from the agent and
// shown in the language of its name. Named on window as the studio names them, so
// the bench drives both pages alike.
(function () {
  window.currentFilePath = null;
  window.editor = null;
  require(['vs/editor/editor.main'], function () {
    var made = monaco.editor.create(document.getElementById('editor'), {
      value: '', language: 'plaintext', theme: 'vs-dark', automaticLayout: true,
    });
    window.loadFile = async function (path) {
      var reply = await fetch('/api/fs/read?path=' + encodeURIComponent(path));
      var text = await reply.text();
      var extension = '.' + path.split('.').pop();
      var language = monaco.languages.getLanguages().find(function (entry) {
        return (entry.extensions || []).indexOf(extension) >= 0;
      });
      var old = made.getModel();
      made.setModel(monaco.editor.createModel(text, language ? language.id : 'plaintext'));
      if (old) old.dispose();
      window.currentFilePath = path;
    };
    window.editor = made;
  });
})();
