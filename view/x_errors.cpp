/*
 * Sets an X error handler that drops BadWindow from X_SendEvent and passes other errors to the
 * handler found at construction, which the destructor puts back. That handler sits in one global,
 * so filters must not overlap.
 */
#include "view/x_errors.h"

#if defined(ZOETRA_HAVE_X11)
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace zoetra::view {

namespace {

using Handler = int (*)(Display*, XErrorEvent*);
Handler g_previous = nullptr;

int on_error(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return g_previous != nullptr ? g_previous(display, error) : 0;
}

}  // namespace

XErrorFilter::XErrorFilter() {
  g_previous = XSetErrorHandler(on_error);
}

XErrorFilter::~XErrorFilter() {
  XSetErrorHandler(g_previous);
  g_previous = nullptr;
}

}  // namespace zoetra::view

#else

namespace zoetra::view {

// SDL without X: no such errors.
XErrorFilter::XErrorFilter() = default;
XErrorFilter::~XErrorFilter() = default;

}  // namespace zoetra::view

#endif
