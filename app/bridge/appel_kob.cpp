#include "appel_kob.h"

void AppelKOB_Debut() {}
int AppelKOB_Fin() { return 1; }
int32_t AppelKOB_EnCours() { return 0; }
int32_t AppelKOB_SignalerIncident(int64_t) { return 1; }
