// Which of the model server's models each entry of the model select asks, as the
// user chose in "⚙️ Ajustes", kept in the browser. An entry left unchosen is
// mapped by the bridge's own settings. The select's values and labels stay as
// they are: the choice travels beside the prompt, to the user's bridge only.
import { loadModelServerSetting, wireModelServerSetting } from './model-server.js';
import { fetchServerListing } from './server-listing.js';
import { listServerModels, serverModelOf } from './server-models.js';

const CHOICE_KEY = 'vantrel.modelChoice';

function storedChoices() {
  try {
    const value = JSON.parse(localStorage.getItem(CHOICE_KEY) || '{}');
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

// The model chosen for the entry ("claude", "gemini", "gpt"), or '' for the bridge's own.
export function chosenModel(entry) {
  const value = storedChoices()[entry];
  return typeof value === 'string' ? value : '';
}

export function chooseModel(entry, model) {
  const choices = storedChoices();
  if (model) choices[entry] = model;
  else delete choices[entry];
  localStorage.setItem(CHOICE_KEY, JSON.stringify(choices));
}

function option(value, label) {
  const element = document.createElement('option');
  element.value = value;
  element.textContent = label;
  return element;
}

// One select per entry of the model select, offering the listed models.
function drawChoices(container, models) {
  // The select's fixed entries only: the server's own models need no mapping.
  const entries = [...document.getElementById('model-select').options].filter((entry) => !serverModelOf(entry.value));
  container.replaceChildren(...entries.map((entry) => {
    const label = document.createElement('label');
    label.className = 'model-choice';
    label.append(entry.textContent + ' → ');
    const select = document.createElement('select');
    select.dataset.entry = entry.value;
    select.append(option('', 'el que configure el puente'));
    const chosen = chosenModel(entry.value);
    for (const model of models) select.append(option(model, model));
    if (chosen && !models.includes(chosen)) select.append(option(chosen, chosen + ' (no listado ahora)'));
    select.value = chosen;
    select.addEventListener('change', () => chooseModel(entry.value, select.value));
    label.append(select);
    return label;
  }));
}

export async function refreshModelChoices() {
  const container = document.getElementById('model-choices');
  const status = document.getElementById('model-choices-status');
  if (!container || !status) return;
  status.textContent = '⏳ Pidiendo la lista de modelos al puente…';
  try {
    const { upstream, models } = await fetchServerListing();
    const address = document.getElementById('model-server-address');
    if (address) address.textContent = upstream || '—';
    drawChoices(container, models);
    status.textContent = models.length ? '' : 'El servidor de modelos no lista ninguno.';
  } catch (error) {
    drawChoices(container, []);
    status.textContent = '❌ ' + (error && error.message ? error.message : String(error));
  }
}

// "probar": asks the bridge's server now and says what it answered.
export async function testModelServer() {
  const address = document.getElementById('model-server-address');
  const status = document.getElementById('model-server-status');
  if (!address || !status) return;
  status.textContent = '⏳ Preguntando al servidor de modelos…';
  const started = Date.now();
  try {
    const { upstream, models } = await fetchServerListing();
    address.textContent = upstream || '—';
    const took = Date.now() - started;
    status.textContent = models.length
      ? '✅ Responde en ' + took + ' ms; sirve ' + models.join(', ')
      : '⚠️ Responde en ' + took + ' ms, pero no lista ningún modelo';
  } catch (error) {
    status.textContent = '❌ ' + (error && error.message ? error.message : String(error));
  }
}

export function wireModelChoices() {
  const settings = document.querySelector('.assistant-settings');
  if (!settings) return;
  settings.addEventListener('toggle', () => {
    if (!settings.open) return;
    loadModelServerSetting();
    refreshModelChoices();
  });
  // Another server: say what it answers, and offer its models.
  wireModelServerSetting({ onChanged: () => Promise.all([testModelServer(), refreshModelChoices(), listServerModels()]) });
  const refresh = document.getElementById('model-choices-refresh');
  if (refresh) refresh.addEventListener('click', refreshModelChoices);
  const test = document.getElementById('model-server-test');
  if (test) test.addEventListener('click', testModelServer);
}
