#include "configuration_api.h"

char* Configuration_Api() { static char a[kTailleCheminApi]; return a; }
char* Configuration_ApiConf() { static char a[kTailleCheminApi]; return a; }
void Configuration_LireRepertoires() {}
int Configuration_ChoisirApi() { return 1; }
int32_t ChargerConfiguration(int64_t) { return 1; }
int32_t Chemin_ApiApplication(char*, char*) { return 1; }
int32_t Chemin_ApiParDefaut(char*, char*) { return 1; }
void Chemin_ProfilKorum(char*, std::size_t) {}
void LireParametreKorum(const char*, const char*, char*, std::size_t) {}
void Configuration_ReinitialiserPourTests() {}
