// The streak badge's flicker as pictures drawn once and shown in turn. Animated as it stands, the
// flame's transform and its two blurred shadows are drawn again for every frame, which under
// software rendering costs the web view most of a core; a strip of finished frames moved one
// frame height per step is a copy instead. The frames come from the `flame-flicker` keyframes
// themselves: a hidden probe runs that animation, paused at each frame's time, and gives the
// scale and the shadows that the browser computes there.

// 92 steps over the 1.5 s of one way, about 16 ms each; a multiple of 4, so that each quarter
// (the key times) falls on a frame of its own. The strip holds both ends: 93 frames.
const STEPS = 92;
const DURATION_MS = 1500;
// Room around the 18 x 21 badge for the widest glow (6px blur) and the 5% growth; the stylesheet
// places the strip's window and moves the strip by this frame size.
const BADGE = { width: 18, height: 21 };
const MARGIN = 10;
const FRAME = { width: BADGE.width + 2 * MARGIN, height: BADGE.height + 2 * MARGIN };
/** Frames in a strip, and the room around the badge in each (CSS px). */
export const FRAME_COUNT = STEPS + 1;
export const FRAME_MARGIN = MARGIN;

const SHADOW = /drop-shadow\((rgba?\([^)]*\)) (-?[\d.]+)px (-?[\d.]+)px (-?[\d.]+)px\)/g;

/** The drop shadows of a computed filter, in order: {color, x, y, blur}. */
export function parseShadows(filter) {
  return [...filter.matchAll(SHADOW)].map(([, color, x, y, blur]) => ({
    color,
    x: Number(x),
    y: Number(y),
    blur: Number(blur),
  }));
}

/** Scale and shadows of `flame-flicker` at each frame's time, as the browser computes them. */
function frameLooks() {
  const probe = document.createElement('div');
  probe.className = 'streak-badge-probe';
  document.body.append(probe);
  try {
    const [animation] = probe.getAnimations();
    if (!animation) throw new Error('no flame-flicker animation');
    animation.pause();
    const looks = [];
    for (let k = 0; k <= STEPS; k++) {
      animation.currentTime = (k * DURATION_MS) / STEPS;
      const style = getComputedStyle(probe);
      const matrix = new DOMMatrixReadOnly(style.transform === 'none' ? undefined : style.transform);
      looks.push({ scaleX: matrix.a, scaleY: matrix.d, shadows: parseShadows(style.filter) });
    }
    return looks;
  } finally {
    probe.remove();
  }
}

async function flameImage(badge, scale) {
  const copy = badge.cloneNode(true);
  copy.removeAttribute('class');
  copy.setAttribute('xmlns', 'http://www.w3.org/2000/svg');
  copy.setAttribute('width', String(BADGE.width * scale));
  copy.setAttribute('height', String(BADGE.height * scale));
  const image = new Image();
  image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(new XMLSerializer().serializeToString(copy))}`;
  await image.decode();
  return image;
}

function canvas(width, height) {
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  return c;
}

function withShadow(source, { color, x, y, blur }, scale) {
  const out = canvas(source.width, source.height);
  const ctx = out.getContext('2d');
  ctx.shadowColor = color;
  ctx.shadowOffsetX = x * scale;
  ctx.shadowOffsetY = y * scale;
  ctx.shadowBlur = blur * scale;
  ctx.drawImage(source, 0, 0);
  return out;
}

/** Draws every frame of the badge (its current number) into one strip, top to bottom. */
export async function drawStrip(badge, scale = Math.max(1, window.devicePixelRatio || 1)) {
  const looks = frameLooks();
  const image = await flameImage(badge, scale);
  const width = FRAME.width * scale;
  const height = FRAME.height * scale;
  const strip = canvas(width, height * looks.length);
  const ctx = strip.getContext('2d');
  // Scaled about the badge's centre bottom, as its transform origin says.
  const originX = (MARGIN + BADGE.width / 2) * scale;
  const originY = (MARGIN + BADGE.height) * scale;
  looks.forEach(({ scaleX, scaleY, shadows }, k) => {
    // The flame drawn at its scaled size, so that its edges and number stay as sharp as the
    // stylesheet's; the shadows, which the filter casts before the transform, scaled with it.
    const flame = canvas(width, height);
    const fctx = flame.getContext('2d');
    fctx.translate(originX, originY);
    fctx.scale(scaleX, scaleY);
    fctx.translate(-originX, -originY);
    fctx.drawImage(image, MARGIN * scale, MARGIN * scale, BADGE.width * scale, BADGE.height * scale);
    const shaded = shadows.reduce(
      (picture, { color, x, y, blur }) =>
        withShadow(picture, { color, x: x * scaleX, y: y * scaleY, blur: (blur * (scaleX + scaleY)) / 2 }, scale),
      flame,
    );
    ctx.drawImage(shaded, 0, k * height);
  });
  strip.className = 'streak-frames-strip';
  strip.style.width = `${FRAME.width}px`;
  strip.style.height = `${FRAME.height * looks.length}px`;
  return strip;
}
