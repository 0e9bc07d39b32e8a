// Encodes WebP frames that an export hands out, with an instance of the
// module of its own, so that several frames are encoded at once; the export
// puts them together (share/webp_animation.h).
importScripts('zoetra.js');

const ready = createZoetra();

onmessage = async (event) => {
  const zoetra = await ready;
  const { exportId, work } = event.data;
  const done = zoetra.encodeWebpWork(work);
  postMessage({ exportId, done }, [done.bitstream.buffer]);
};
