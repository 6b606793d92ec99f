// WM_DELETE_WINDOW sent to a window as a window manager sends it when the user closes it (the
// test display runs no window manager). Kept apart: Xlib's macros clash with GoogleTest's names.
#include <X11/Xlib.h>

#include <string>

bool envoyer_fermeture(const std::string& affichage, unsigned long fenetre) {
  Display* d = XOpenDisplay(affichage.c_str());
  if (d == nullptr) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = fenetre;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, fenetre, False, NoEventMask, &e);
  XFlush(d);
  XCloseDisplay(d);
  return true;
}
