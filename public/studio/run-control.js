// The run going on, and the Stop button that ends it. Stopping aborts whatever
// the run waits for (the model's reply, a command's stream, an approval).

export class RunStopped extends Error {
  constructor() {
    super('Detenido por el usuario');
    this.name = 'RunStopped';
  }
}

let current = null;

function showStop(shown) {
  const button = document.getElementById('btn-stop');
  if (button) button.style.display = shown ? '' : 'none';
}

export function beginRun() {
  const controller = new AbortController();
  const run = {
    signal: controller.signal,
    get stopped() { return controller.signal.aborted; },
    stop: () => controller.abort(new RunStopped()),
  };
  current = run;
  showStop(true);
  return run;
}

export function endRun(run) {
  if (current !== run) return;
  current = null;
  showStop(false);
}

export const runGoing = () => current !== null;

export function stopCurrentRun() {
  if (current) current.stop();
}

// Waits for the promise, or fails with RunStopped as soon as the run is stopped.
export function unlessStopped(run, promise) {
  if (run.stopped) return Promise.reject(new RunStopped());
  return new Promise((resolve, reject) => {
    const onStop = () => reject(new RunStopped());
    run.signal.addEventListener('abort', onStop, { once: true });
    promise.then(resolve, reject).finally(() => run.signal.removeEventListener('abort', onStop));
  });
}

export function wireStopButton() {
  document.getElementById('btn-stop').addEventListener('click', stopCurrentRun);
}
