// With the user's own bridge proven, the model select also lists the models its
// server serves, by their names, in a group of their own under the select's three
// fixed entries (which stay, for the production orchestrator). The choice is kept
// per project.
import { openProjectRoot } from './open-project-root.js';
import { fetchServerListing } from './server-listing.js';

const PREFIX = 'server:';
const CHOICE_KEY = 'vantrel.projectModel';

// The server model a select value names, or '' for a fixed entry.
export const serverModelOf = (value) => (String(value).startsWith(PREFIX) ? String(value).slice(PREFIX.length) : '');

function storedChoices() {
  try {
    const value = JSON.parse(localStorage.getItem(CHOICE_KEY) || '{}');
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

const projectKey = () => openProjectRoot() || '';

// The select shows the project's own choice, where it still is one.
export function restoreProjectModel() {
  const select = document.getElementById('model-select');
  const chosen = storedChoices()[projectKey()];
  if (select && typeof chosen === 'string' && [...select.options].some((option) => option.value === chosen)) select.value = chosen;
}

function keepChoice(value) {
  const choices = storedChoices();
  choices[projectKey()] = value;
  localStorage.setItem(CHOICE_KEY, JSON.stringify(choices));
}

export async function listServerModels() {
  const select = document.getElementById('model-select');
  if (!select) return;
  let listing;
  try {
    listing = await fetchServerListing();
  } catch {
    return;  // no bridge of the user's: the fixed entries alone
  }
  const group = document.createElement('optgroup');
  group.id = 'server-models';
  group.label = '🖥️ ' + (listing.upstream || 'tu servidor de modelos');
  for (const model of listing.models) {
    const option = document.createElement('option');
    option.value = PREFIX + model;
    option.textContent = model;
    group.append(option);
  }
  const old = document.getElementById('server-models');
  if (old) old.remove();
  if (listing.models.length) select.append(group);
  restoreProjectModel();
}

export function wireServerModels() {
  const select = document.getElementById('model-select');
  if (!select) return;
  select.addEventListener('change', () => keepChoice(select.value));
  listServerModels();
}
