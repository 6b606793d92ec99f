#include "profils.h"

int32_t GetPrivateProfileString(const char*, const char*, const char* defaut, char* tampon,
                                uint32_t taille, const char*) {
  if (taille == 0) return 0;
  uint32_t n = 0;
  while (defaut && defaut[n] && n + 1 < taille) ++n;
  for (uint32_t i = 0; i < n; ++i) tampon[i] = defaut[i];
  tampon[n] = 0;
  return static_cast<int32_t>(n);
}
uint32_t GetPrivateProfileInt(const char*, const char*, int32_t defaut, const char*) {
  return defaut < 0 ? 0 : static_cast<uint32_t>(defaut);
}
int WritePrivateProfileString(const char*, const char*, const char*, const char*) { return 0; }
void Ini_ParcourirFichier(const char*, int, Ini_FonctionLigne) {}
int Ini_LigneLecture(const char*, uint16_t) { return 1; }
int Ini_LigneEcriture(const char*, uint16_t) { return 1; }
void Ini_InitialiserVerrou() {}
void Ini_Verrouiller() {}
void Ini_Deverrouiller() {}
void Ini_DetruireVerrou() {}
int Ini_LireOuiNon(const char*, const char*, int defautOui, const char*) { return defautOui ? 1 : 0; }
int Ini_LireOuiNonR(const char*, const char*, const char*) { return 4; }
int Ini_CleRenseignee(const char*, const char*, const char*) { return 0; }
int Ini_AjouterTexte(const char*, const char*, const char*, const char*) { return 1; }
int Ini_AjouterListe(const char*, const char*, const char*, const char*) { return 1; }
int Ini_AjouterListeNumerotee(int, int32_t, const char*, const char*, const char*, const char*,
                              const char*) {
  return 1;
}
int32_t Ini_LireSectionsNumerotees(const char* section, const char* cle, const char* defaut,
                                   char* tampon, uint32_t taille, const char* fichier) {
  return GetPrivateProfileString(section, cle, defaut, tampon, taille, fichier);
}
int Ini_CopierCle(const char*, const char*, const char*, const char*) { return 1; }
void INILIB_FreeLibrary() {}
void Ini_ReinitialiserPourTests() {}
