// The live preview's frame page (preview.html): it tells the studio that frames
// it that it is ready, takes the HTML to show, and becomes that page. It runs in
// a sandbox of its own (see its content policy), so the previewed page loads
// what it names without reaching the studio or the agent.
(function () {
  if (window.parent === window) return;
  window.addEventListener('message', function take(event) {
    var message = event.data;
    if (event.source !== window.parent || !message || message.vantrelPreview !== true || typeof message.html !== 'string') return;
    window.removeEventListener('message', take);
    document.open();
    document.write(message.html);
    document.close();
  });
  // Which of the studio's loads this page is, so that a late ready is told from this one.
  var load = new URLSearchParams(window.location.search).get('load');
  window.parent.postMessage({ vantrelPreviewReady: true, load: load }, '*');
})();
