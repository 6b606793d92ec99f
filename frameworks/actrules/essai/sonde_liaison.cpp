// Loads one actrulesosx (argv[1]), optionally sets its siblings' folder (argv[3]), and calls
// VOD_InitLIB2(argv[2]) twice; prints both statuses. Run under strace by the binding tests to
// count the opening attempts of the siblings.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  void* h = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) return 3;
  auto init = reinterpret_cast<uint16_t (*)(const char*)>(dlsym(h, "VOD_InitLIB2"));
  auto dossier = reinterpret_cast<void (*)(const char*)>(dlsym(h, "VOD_set_dllPath"));
  if (init == nullptr || dossier == nullptr) return 4;
  if (argc > 3) dossier(argv[3]);
  const uint16_t premier = init(argv[2]);
  const uint16_t second = init(argv[2]);
  std::printf("%04X %04X\n", premier, second);
  return 0;
}
