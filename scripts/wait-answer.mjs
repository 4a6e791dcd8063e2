// Asks whether the local services answer, for ./run.sh.
//   node scripts/wait-answer.mjs listening PORT
//     exit 0 when something accepts connections on 127.0.0.1:PORT, else 1.
//   node scripts/wait-answer.mjs URL SECONDS WHAT [PID...]
//     exit 0 once GET URL answers 200; 1 after SECONDS, saying what it waited for;
//     2 as soon as one of the PIDs (the processes that should answer) is gone.
import http from 'node:http';
import net from 'node:net';

const [first, ...rest] = process.argv.slice(2);

function listening(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.setTimeout(2000, () => { socket.destroy(); resolve(false); });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => { socket.destroy(); resolve(false); });
  });
}

// "localhost" is asked at 127.0.0.1 (the agent listens there only, and the name may
// resolve to ::1 first) with the name kept in the Host header, which the agent checks.
function answers(address) {
  return new Promise((resolve) => {
    const request = http.get({
      host: address.hostname === 'localhost' ? '127.0.0.1' : address.hostname,
      port: address.port,
      path: address.pathname + address.search,
      headers: { Host: address.host },
      timeout: 2000,
    }, (reply) => {
      reply.resume();
      resolve(reply.statusCode === 200);
    });
    request.on('timeout', () => request.destroy());
    request.on('error', () => resolve(false));
  });
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}

if (first === 'listening') {
  process.exit((await listening(Number(rest[0]))) ? 0 : 1);
}

const [seconds, what, ...pids] = rest;
const address = new URL(first);
const deadline = Date.now() + Number(seconds) * 1000;
for (;;) {
  if (await answers(address)) process.exit(0);
  if (!pids.every((pid) => alive(Number(pid)))) process.exit(2);
  if (Date.now() > deadline) {
    console.error(`${what} did not answer at ${first} within ${seconds} s`);
    process.exit(1);
  }
  await new Promise((resolve) => setTimeout(resolve, 200));
}
