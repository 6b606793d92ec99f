// The PC/SC framework of the platform as the card layer opens it: every call forwarded to
// pcsc-lite's client library (libpcsclite.so.1, opened on first use), and SCardControl132, the
// seven-argument control call, which is pcsc-lite's SCardControl.
#include <dlfcn.h>
#include <winscard.h>

#include <mutex>

namespace {

// The first caller opens the library and later ones reuse the result, a failure included: if the
// open fails once, the handle stays null for the life of the process and is not tried again. The
// handle is never closed, because the forwards keep function addresses taken from it.
void* pcsclite() {
  static void* handle = nullptr;
  static std::once_flag once;
  // RTLD_LOCAL keeps pcsc-lite's symbols out of the global scope, where they would share their
  // names with the forwards defined below.
  std::call_once(once, [] { handle = ::dlopen("libpcsclite.so.1", RTLD_NOW | RTLD_LOCAL); });
  return handle;
}

// The cast to F checks nothing, so the type each forward passes must match pcsc-lite's own
// signature exactly.
template <typename F>
F fonction(const char* nom) {
  void* h = pcsclite();
  // The null test matters: glibc takes a null handle as RTLD_DEFAULT, and that global search could
  // find the forward itself, which would then call itself without end. A symbol the library lacks
  // also gives null, so it is answered like a missing library.
  return h == nullptr ? nullptr : reinterpret_cast<F>(::dlsym(h, nom));
}

}  // namespace

// Every forward answers SCARD_E_NO_SERVICE when pcsc-lite is not installed.
#define TRANSMETTRE(nom, type, ...)                          \
  static const auto f = fonction<type>(nom);                 \
  return f == nullptr ? SCARD_E_NO_SERVICE : f(__VA_ARGS__)

#pragma GCC visibility push(default)
extern "C" {

// As in each forward, the function-local static looks the address up on the first call, under the
// language's thread-safe initialisation; later calls only test the pointer.
LONG SCardEstablishContext(DWORD s, LPCVOID r1, LPCVOID r2, LPSCARDCONTEXT c) {
  TRANSMETTRE("SCardEstablishContext", LONG (*)(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT), s, r1, r2, c);
}
LONG SCardReleaseContext(SCARDCONTEXT c) {
  TRANSMETTRE("SCardReleaseContext", LONG (*)(SCARDCONTEXT), c);
}
LONG SCardConnect(SCARDCONTEXT c, LPCSTR n, DWORD m, DWORD p, LPSCARDHANDLE h, LPDWORD a) {
  TRANSMETTRE("SCardConnect", LONG (*)(SCARDCONTEXT, LPCSTR, DWORD, DWORD, LPSCARDHANDLE, LPDWORD), c, n, m, p,
              h, a);
}
LONG SCardReconnect(SCARDHANDLE h, DWORD m, DWORD p, DWORD i, LPDWORD a) {
  TRANSMETTRE("SCardReconnect", LONG (*)(SCARDHANDLE, DWORD, DWORD, DWORD, LPDWORD), h, m, p, i, a);
}
LONG SCardDisconnect(SCARDHANDLE h, DWORD d) {
  TRANSMETTRE("SCardDisconnect", LONG (*)(SCARDHANDLE, DWORD), h, d);
}
LONG SCardBeginTransaction(SCARDHANDLE h) {
  TRANSMETTRE("SCardBeginTransaction", LONG (*)(SCARDHANDLE), h);
}
LONG SCardEndTransaction(SCARDHANDLE h, DWORD d) {
  TRANSMETTRE("SCardEndTransaction", LONG (*)(SCARDHANDLE, DWORD), h, d);
}
LONG SCardStatus(SCARDHANDLE h, LPSTR n, LPDWORD ln, LPDWORD e, LPDWORD p, LPBYTE a, LPDWORD la) {
  TRANSMETTRE("SCardStatus", LONG (*)(SCARDHANDLE, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD), h, n, ln,
              e, p, a, la);
}
// This call can wait for a reader event for as long as `t` allows. The lookup is over by then, so
// the shim holds no lock that would delay other threads.
LONG SCardGetStatusChange(SCARDCONTEXT c, DWORD t, SCARD_READERSTATE* e, DWORD n) {
  TRANSMETTRE("SCardGetStatusChange", LONG (*)(SCARDCONTEXT, DWORD, SCARD_READERSTATE*, DWORD), c, t, e, n);
}
LONG SCardTransmit(SCARDHANDLE h, const SCARD_IO_REQUEST* ps, LPCBYTE b, DWORD l, SCARD_IO_REQUEST* pr,
                   LPBYTE r, LPDWORD lr) {
  TRANSMETTRE("SCardTransmit",
              LONG (*)(SCARDHANDLE, const SCARD_IO_REQUEST*, LPCBYTE, DWORD, SCARD_IO_REQUEST*, LPBYTE, LPDWORD),
              h, ps, b, l, pr, r, lr);
}
LONG SCardListReaders(SCARDCONTEXT c, LPCSTR g, LPSTR r, LPDWORD l) {
  TRANSMETTRE("SCardListReaders", LONG (*)(SCARDCONTEXT, LPCSTR, LPSTR, LPDWORD), c, g, r, l);
}
LONG SCardGetAttrib(SCARDHANDLE h, DWORD i, LPBYTE a, LPDWORD l) {
  TRANSMETTRE("SCardGetAttrib", LONG (*)(SCARDHANDLE, DWORD, LPBYTE, LPDWORD), h, i, a, l);
}
// Here alone the name looked up differs from the name exported; the seven arguments still pass in
// the same order.
LONG SCardControl132(SCARDHANDLE h, DWORD c, LPCVOID e, DWORD le, LPVOID r, DWORD lr, LPDWORD rendu) {
  TRANSMETTRE("SCardControl", LONG (*)(SCARDHANDLE, DWORD, LPCVOID, DWORD, LPVOID, DWORD, LPDWORD), h, c, e, le,
              r, lr, rendu);
}

}  // extern "C"
#pragma GCC visibility pop
