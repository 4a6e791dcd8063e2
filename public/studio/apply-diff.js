// Apply shown first as a side-by-side diff of the open file against the
// suggestion, in the editor library's own diff view; only Confirmar saves.
// The focus starts on Cancelar (an Enter pressed by habit changes nothing), stays
// inside the dialog while it is up and goes back where it was after.

export function confirmInDiffView(original, modified, title) {
  const overlay = document.createElement('div');
  overlay.id = 'apply-diff-modal';
  overlay.className = 'modal-overlay';
  overlay.style.display = 'flex';
  overlay.setAttribute('role', 'dialog');
  overlay.setAttribute('aria-modal', 'true');
  overlay.setAttribute('aria-labelledby', 'apply-diff-title');
  const card = document.createElement('div');
  card.className = 'modal-card diff-card';
  const header = document.createElement('div');
  header.className = 'modal-header';
  const heading = document.createElement('h3');
  heading.id = 'apply-diff-title';
  heading.textContent = title;
  header.appendChild(heading);
  const view = document.createElement('div');
  view.className = 'diff-view';
  view.setAttribute('role', 'region');
  view.setAttribute('aria-label', 'Diferencias: a la izquierda el archivo abierto, a la derecha la sugerencia');
  const footer = document.createElement('div');
  footer.className = 'modal-footer';
  const cancel = document.createElement('button');
  cancel.id = 'btn-diff-cancel';
  cancel.className = 'virko-btn secondary';
  cancel.textContent = '❌ Cancelar';
  const confirm = document.createElement('button');
  confirm.id = 'btn-diff-confirm';
  confirm.className = 'virko-btn primary';
  confirm.textContent = '✅ Confirmar';
  footer.append(cancel, confirm);
  card.append(header, view, footer);
  overlay.appendChild(card);
  document.body.appendChild(overlay);

  const diffEditor = monaco.editor.createDiffEditor(view, {
    theme: 'vs-dark', readOnly: true, automaticLayout: true, renderSideBySide: true, minimap: { enabled: false },
  });
  const before = monaco.editor.createModel(original, 'plaintext');
  const after = monaco.editor.createModel(modified, 'plaintext');
  diffEditor.setModel({ original: before, modified: after });

  const returnFocus = document.activeElement;
  // Tab and Shift+Tab go round the dialog's buttons.
  overlay.addEventListener('keydown', (event) => {
    if (event.key !== 'Tab') return;
    event.preventDefault();
    (document.activeElement === cancel ? confirm : cancel).focus();
  });
  cancel.focus();

  return new Promise((resolve) => {
    const close = (confirmed) => {
      if (returnFocus instanceof HTMLElement && returnFocus.isConnected) returnFocus.focus();
      diffEditor.dispose();
      before.dispose();
      after.dispose();
      overlay.remove();
      resolve(confirmed);
    };
    confirm.addEventListener('click', () => close(true), { once: true });
    cancel.addEventListener('click', () => close(false), { once: true });
  });
}
