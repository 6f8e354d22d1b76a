#pragma once
// The streak badge's frames handed from the page to its window, which shows them over the page
// (host::OverlayFrames, host::Window::show_overlay_frames). Main thread, inside the page's call.
//
//   show_badge_frames {strip: base64 PNG, frames, x, y, width, height, reducedMotion}
//       -> {drawn: true}, or {drawn: false} when the window leaves the badge to the page
//   place_badge_frames {x, y, width, height}   the badge's place in the page moved
//   hide_badge_frames {}                       no badge any more
#include "host/app/app.h"

namespace zizo {

void show_badge_frames(host::AppHandle& app, host::Invocation& call, host::Responder& reply);
void place_badge_frames(host::AppHandle& app, host::Invocation& call, host::Responder& reply);
void hide_badge_frames(host::AppHandle& app, host::Invocation& call, host::Responder& reply);

}  // namespace zizo
