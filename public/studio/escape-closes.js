// Esc closes the dialog in front: the diff review (as its Cancelar would), then
// the folder picker. The page's own choice dialogs and the quick-open list answer
// Esc themselves.
export function wireEscapeCloses() {
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || event.defaultPrevented) return;
    const diffCancel = document.querySelector('#apply-diff-modal #btn-diff-cancel');
    if (diffCancel) {
      event.preventDefault();
      diffCancel.click();
      return;
    }
    const picker = document.getElementById('folder-picker-modal');
    if (picker.style.display !== 'none') {
      event.preventDefault();
      document.getElementById('btn-cancel-folder').click();
    }
  });
}
