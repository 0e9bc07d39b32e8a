// The X errors the player lives through rather than dying of.
#pragma once

namespace zoetra::view {

// While one lives, an X error that only says a message went to a window
// already gone is passed over; any other goes on to the handler before. It
// must be made before SDL starts video and outlive SDL_Quit: SDL wakes its
// own event wait with a message to the window over a second connection, and
// the server may take it only after the window is destroyed, an error read
// as that connection closes. Xlib's default handler would end the program
// with status 1 there.
class XErrorFilter {
 public:
  XErrorFilter();
  ~XErrorFilter();
  XErrorFilter(const XErrorFilter&) = delete;
  XErrorFilter& operator=(const XErrorFilter&) = delete;
};

}  // namespace zoetra::view
