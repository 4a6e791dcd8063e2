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

export function startStarField() {
  const canvas = document.getElementById('virko-canvas');
  if (!canvas) return;
  const context = canvas.getContext('2d');
  const fitWindow = () => {
    canvas.width = window.innerWidth;
    canvas.height = window.innerHeight;
  };
  fitWindow();
  window.addEventListener('resize', fitWindow);

  const stars = [];
  for (let i = 0; i < STAR_COUNT; i++) {
    stars.push({
      x: Math.random() * canvas.width,
      y: Math.random() * canvas.height,
      r: 0.3 + Math.random() * 1.5,
      a: Math.random(),
      da: (Math.random() - 0.5) * 0.01,
    });
  }
  let shootingStars = [makeShootingStar(canvas.width, canvas.height)];
  setInterval(() => {
    if (Math.random() > 0.5) shootingStars.push(makeShootingStar(canvas.width, canvas.height));
  }, SHOOTING_STAR_EVERY_MS);

  const frame = () => {
    context.clearRect(0, 0, canvas.width, canvas.height);
    for (const star of stars) {
      star.a += star.da;
      if (star.a > 1 || star.a < 0.2) star.da = -star.da;
      context.fillStyle = 'rgba(255,255,255,' + star.a * 0.6 + ')';
      context.beginPath();
      context.arc(star.x, star.y, star.r, 0, Math.PI * 2);
      context.fill();
    }
    shootingStars = shootingStars.filter((star) => {
      star.x += Math.cos(star.angle) * star.speed;
      star.y += Math.sin(star.angle) * star.speed;
      star.alpha -= star.decay;
      if (star.alpha <= 0) return false;
      drawShootingStar(context, star);
      return true;
    });
    requestAnimationFrame(frame);
  };
  frame();
}
