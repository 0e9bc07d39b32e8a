// Keeps every file of the page, so that it works offline after the first
// visit, and serves the page cross-origin isolated (which lets WebAssembly
// share memory between threads). The list and the version are filled in by
// tools/web.sh when it builds the page: a new build is a new cache.
const version = '@VERSION@';
const files = [@FILES@];
const cacheName = `zoetra-${version}`;

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(cacheName);
    await cache.addAll(['./', ...files]);
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith('zoetra-') && name !== cacheName) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

// The headers of cross-origin isolation, on everything the page loads.
function isolated(response) {
  if (!response || response.status === 0 || response.type === 'opaque') return response;
  const headers = new Headers(response.headers);
  headers.set('Cross-Origin-Opener-Policy', 'same-origin');
  headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
  headers.set('Cross-Origin-Resource-Policy', 'same-origin');
  return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(cacheName);
    const kept = await cache.match(request, { ignoreSearch: true });
    if (kept) return isolated(kept);
    try {
      return isolated(await fetch(request));
    } catch (error) {
      // Offline and not kept: the page itself for a navigation.
      if (request.mode === 'navigate') {
        const page = await cache.match('index.html');
        if (page) return isolated(page);
      }
      throw error;
    }
  })());
});
