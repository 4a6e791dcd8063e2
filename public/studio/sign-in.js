// The sign-in overlay and the account bar: the studio opens only for a
// signed-in user, whose identity token the orchestrator client sends and whose
// balance the account bar shows.
import { showBalance } from './account-balance.js';
import { installEmulatorFrameBridge } from './identity-frame-bridge.js';

const REVEAL_DELAY_MS = 600;
const OVERLAY_FADE_MS = 800;

function showAccount(user) {
  const email = user.email || '';
  const name = user.displayName || email.split('@')[0];
  document.getElementById('nav-user-name').textContent = name;
  document.getElementById('nav-user-email').textContent = email;
  document.getElementById('nav-user-avatar').textContent = (user.displayName || email).charAt(0).toUpperCase();
}

let studioShown;
// Resolves once the overlay has gone and the user sees the studio.
export const whenStudioShown = new Promise((resolve) => { studioShown = resolve; });

function revealStudio(overlay) {
  studioShown();
  overlay.style.opacity = '0';
  const shell = document.getElementById('app-shell');
  shell.style.pointerEvents = 'auto';
  shell.style.transition = 'opacity 1s ease';
  shell.style.opacity = '1';
  setTimeout(() => { overlay.style.display = 'none'; }, OVERLAY_FADE_MS);
}

// No reply at all (in time), or a reply that is not JSON, shows a zero balance; a refusal
// leaves the amount unknown.
// A service that takes the request and says nothing counts as no reply.
const BALANCE_LIMIT_MS = 15000;

async function fetchBalance(balanceUrl, email) {
  let reply;
  try {
    reply = await fetch(balanceUrl + '/api/balance?email=' + encodeURIComponent(email), { signal: AbortSignal.timeout(BALANCE_LIMIT_MS) });
  } catch {
    showBalance('0.00');
    return;
  }
  if (!reply.ok) return;
  try {
    const body = await reply.json();
    showBalance((body && body.balance) || '0.00');
  } catch {
    showBalance('0.00');
  }
}

function offerSignIn(content, signIn) {
  if (document.getElementById('lumra-login-btn')) return;
  const button = document.createElement('button');
  button.id = 'lumra-login-btn';
  button.className = 'virko-btn primary';
  button.textContent = '✨ Iniciar con Google';
  button.addEventListener('click', async () => {
    button.disabled = true;
    button.textContent = 'Conectando...';
    try {
      await signIn();
    } catch {
      button.disabled = false;
      button.textContent = '✨ Reintentar';
    }
  });
  content.appendChild(button);
}

// A release package built without an identity project has nothing to sign in
// against: the overlay says so instead of offering a button that cannot work.
function explainSignInUnset(content) {
  content.querySelector('p').textContent =
    'Este paquete se preparó sin proyecto de identidad: no es posible iniciar sesión. ' +
    'Quien lo distribuye debe prepararlo con las opciones de identidad (docs/building.md, «Making the release files»).';
}

export async function startSignIn(settings) {
  if (settings.signIn === 'unset') {
    explainSignInUnset(document.getElementById('lumra-auth-overlay').querySelector('.lumra-content'));
    return;
  }
  // The addresses the import map gives firebase-auth.js's own import, so each module loads once.
  const carried = window.vantrelCarriedUrl || ((url) => url);
  const { initializeApp } = await import(carried(settings.identityLocation + '/firebase-app.js'));
  const { getAuth, GoogleAuthProvider, onAuthStateChanged, signInWithPopup, connectAuthEmulator } =
    await import(carried(settings.identityLocation + '/firebase-auth.js'));

  // Without a configured identity project the page signs in against the local
  // emulator, under a demo project that never reaches the network.
  const usesEmulator = !settings.firebaseConfig.apiKey;
  const firebaseConfig = usesEmulator
    ? { apiKey: 'demo-vantrel-key', authDomain: 'demo-vantrel.firebaseapp.com', projectId: 'demo-vantrel' }
    : settings.firebaseConfig;

  const auth = getAuth(initializeApp(firebaseConfig));
  if (usesEmulator) {
    installEmulatorFrameBridge();
    connectAuthEmulator(auth, settings.authEmulatorUrl, { disableWarnings: true });
  }
  const provider = new GoogleAuthProvider();

  const overlay = document.getElementById('lumra-auth-overlay');
  const content = overlay.querySelector('.lumra-content');
  const statusLine = content.querySelector('p');

  onAuthStateChanged(auth, (user) => {
    if (user) {
      statusLine.textContent = '✨ LUMRA — Sesión activa';
      setTimeout(() => {
        showAccount(user);
        user.getIdToken().then((token) => { window.talvorToken = token; }, () => {});
        fetchBalance(settings.balanceUrl, user.email || '');
        revealStudio(overlay);
      }, REVEAL_DELAY_MS);
      return;
    }
    statusLine.textContent = 'Inicia sesión para conectar tu agente';
    offerSignIn(content, () => signInWithPopup(auth, provider));
  });
}
