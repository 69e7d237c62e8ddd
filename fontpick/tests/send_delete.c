/* Test helper: asks a window to close, as a window manager does, with a
 * WM_DELETE_WINDOW client message. usage: send_delete WINDOW-ID */
#include <stdio.h>
#include <stdlib.h>

#include <X11/Xlib.h>

int
main (int argc, char **argv)
{
  Display *display;
  XEvent event = { 0 };

  if (argc != 2 || (display = XOpenDisplay (NULL)) == NULL)
    return 2;
  event.xclient.type = ClientMessage;
  event.xclient.window = (Window) strtoul (argv[1], NULL, 0);
  event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  if (!XSendEvent (display, event.xclient.window, False, NoEventMask, &event))
    return 1;
  XCloseDisplay (display);
  return 0;
}
