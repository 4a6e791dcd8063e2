// The animated star field behind the studio: twinkling stars and an occasional
// shooting star, drawn on the page's background canvas.

const STAR_COUNT = 80;
const SHOOTING_STAR_EVERY_MS = 2000;

function makeShootingStar(width, height) {
  return {
    x: Math.random() * width * 0.7,
    y: Math.random() * height * 0.3,
    len: 40 + Math.random() * 80,
    speed: 3 + Math.random() * 4,
    angle: Math.PI / 4 + (Math.random() - 0.5) * 0.3,
    alpha: 1,
    decay: 0.008 + Math.random() * 0.015,
  };
}

function drawShootingStar(context, star) {
  const tailX = star.x - Math.cos(star.angle) * star.len;
  const tailY = star.y - Math.sin(star.angle) * star.len;
  const tail = context.createLinearGradient(star.x, star.y, tailX, tailY);
  tail.addColorStop(0, 'rgba(0,212,170,' + star.alpha + ')');
  tail.addColorStop(0.4, 'rgba(139,92,246,' + star.alpha * 0.6 + ')');
  tail.addColorStop(1, 'rgba(0,0,0,0)');
  context.strokeStyle = tail;
  context.lineWidth = 1.5;
  context.beginPath();
  context.moveTo(star.x, star.y);
  context.lineTo(tailX, tailY);
  context.stroke();
  context.fillStyle = 'rgba(255,255,255,' + star.alpha + ')';
  context.beginPath();
  context.arc(star.x, star.y, 2, 0, Math.PI * 2);
  context.fill();
}

// Drawn only while someone can see it: a hidden page (another tab, a minimised
// window) stops the frames and the new shooting stars, and a user who asks the
// system for less motion gets the stars still, drawn once, with none shooting.
export function startStarField() {
  const canvas = document.getElementById('virko-canvas');
  if (!canvas) return;
  const context = canvas.getContext('2d');
  const lessMotion = matchMedia('(prefers-reduced-motion: reduce)');

  const stars = [];
  const placeStars = () => {
    stars.length = 0;
    for (let i = 0; i < STAR_COUNT; i++) {
      stars.push({
        x: Math.random() * canvas.width,
        y: Math.random() * canvas.height,
        r: 0.3 + Math.random() * 1.5,
        a: Math.random(),
        da: (Math.random() - 0.5) * 0.01,
      });
    }
  };
  let shootingStars = [];
  let frameRequest = null;
  let shootingTimer = null;

  const draw = (moving) => {
    context.clearRect(0, 0, canvas.width, canvas.height);
    for (const star of stars) {
      if (moving) {
        star.a += star.da;
        if (star.a > 1 || star.a < 0.2) star.da = -star.da;
      }
      context.fillStyle = 'rgba(255,255,255,' + star.a * 0.6 + ')';
      context.beginPath();
      context.arc(star.x, star.y, star.r, 0, Math.PI * 2);
      context.fill();
    }
    if (!moving) return;
    shootingStars = shootingStars.filter((star) => {
      star.x += Math.cos(star.angle) * star.speed;
      star.y += Math.sin(star.angle) * star.speed;
      star.alpha -= star.decay;
      if (star.alpha <= 0) return false;
      drawShootingStar(context, star);
      return true;
    });
  };
  const frame = () => {
    draw(true);
    frameRequest = requestAnimationFrame(frame);
  };

  const stop = () => {
    if (frameRequest !== null) cancelAnimationFrame(frameRequest);
    clearInterval(shootingTimer);
    frameRequest = null;
    shootingTimer = null;
  };
  const follow = () => {
    stop();
    if (document.visibilityState === 'hidden') return;
    if (lessMotion.matches) {
      shootingStars = [];
      draw(false);
      return;
    }
    shootingTimer = setInterval(() => {
      if (Math.random() > 0.5) shootingStars.push(makeShootingStar(canvas.width, canvas.height));
    }, SHOOTING_STAR_EVERY_MS);
    frame();
  };

  const fitWindow = () => {
    canvas.width = window.innerWidth;
    canvas.height = window.innerHeight;
  };
  fitWindow();
  placeStars();
  shootingStars = [makeShootingStar(canvas.width, canvas.height)];
  window.addEventListener('resize', () => {
    fitWindow();
    // A resize clears the canvas; still stars are drawn again, moving ones next frame.
    if (lessMotion.matches && document.visibilityState !== 'hidden') draw(false);
  });
  document.addEventListener('visibilitychange', follow);
  lessMotion.addEventListener('change', follow);
  follow();
}
