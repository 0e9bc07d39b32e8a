// A folder served over HTTP on a free port of 127.0.0.1 by Python's own
// server, for the page's tests, its pictures and its benchmark.
import { spawn } from 'node:child_process';

// The server, and the address it serves `dir` at once it listens; fails
// when the server ends first.
export async function serveFolder(dir) {
  const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '-d', dir, '0'],
                       { stdio: ['ignore', 'pipe', 'ignore'] });
  const port = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const found = text.match(/port (\d+)/);
      if (found) resolve(Number(found[1]));
    });
    server.on('exit', (code) => reject(new Error(`the server ended with ${code}`)));
  });
  return { server, origin: `http://127.0.0.1:${port}` };
}
