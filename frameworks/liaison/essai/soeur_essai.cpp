// A sibling for the binding helper's tests: <SOEUR>_premier and <SOEUR>_second, each giving
// its own number, so a test can tell which library a slot points into.
#define SOEUR_COLLER2(a, b) a##_##b
#define SOEUR_COLLER(a, b) SOEUR_COLLER2(a, b)

extern "C" __attribute__((visibility("default"))) int SOEUR_COLLER(SOEUR, premier)() { return 1; }
extern "C" __attribute__((visibility("default"))) int SOEUR_COLLER(SOEUR, second)() { return 2; }
