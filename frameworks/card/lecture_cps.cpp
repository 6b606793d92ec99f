#include "lecture_cps.h"

#include <cstdio>
#include <cstring>

#include "codes_mgc.h"
#include "contexte_cps.h"
#include "cp1252.h"
#include "etat_carte.h"
#include "services_cps_mgc.h"

namespace carte {

using namespace thelvane::cp1252;

namespace {

void debug(const char* texte) { tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "%s", texte); }

int decimal(const uint8_t* p, std::size_t n) {
  int v = 0;
  for (std::size_t i = 0; i < n && p[i] >= '0' && p[i] <= '9'; ++i) v = v * 10 + (p[i] - '0');
  return v;
}

int hexa2(const uint8_t* p) {
  auto h = [](uint8_t c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  const int a = h(p[0]), b = h(p[1]);
  return a < 0 || b < 0 ? -1 : a * 16 + b;
}

// A date "YYYYMMDD" as one comparable number; -1 when it is not a date.
long date_aaaammjj(const uint8_t* p) {
  for (int i = 0; i < 8; ++i)
    if (p[i] < '0' || p[i] > '9') return -1;
  return decimal(p, 8);
}

}  // namespace

uint16_t copierBorne(char* dest, std::size_t taille, const char* source) {
  if (dest == nullptr || taille == 0) return MGC_ERR_PARAMETRE;
  if (source == nullptr) {
    dest[0] = '\0';
    return 0;
  }
  const std::size_t lg = ::strnlen(source, taille);
  if (lg == taille) {
    dest[0] = '\0';
    return MGC_ERR_PARAMETRE;
  }
  std::memcpy(dest, source, lg + 1);
  return 0;
}

uint16_t PresentationCodeCPSMGC(const char* pcCode, SessionCPS** ppSession, const char* pcNomLecteur,
                                uint16_t usModeAcces) {
  debug("[PresentationCodeCPSMGC]");
  // The name and the code in buffers of their own size: longer ones are refused, never cut.
  char nom[TAILLE_NOM_RESSOURCE_MAX + 1];
  char code[TAILLE_CODE_CPS_MAX + 1];
  uint16_t s = copierBorne(nom, sizeof nom, pcNomLecteur);
  if (s == 0) s = copierBorne(code, sizeof code, pcCode);
  if (s == 0 && pcNomLecteur == nullptr) s = 0xA100;
  uint16_t attente = 0;
  SessionCPS* session = nullptr;
  if (s == 0) {
    debug(ppSession != nullptr ? "Utilisation de la session passé en paramètre"_w1252.c_str()
                               : "Utilisation de la session locale");
    s = CRYPTO_InitLib();
  }
  if (s == 0) {
    if (CRYPTO_ChercheSession(nom, &session) != 0) {
      s = CRYPTO_OuvrirSession(nom, usModeAcces, &session);
    } else {
      int valide = 0;
      s = CRYPTO_TestSession(session, &valide);
      if (s == 0xA211) {
        attente = s;
        s = 0;
      }
      if (s == 0 && valide == 0) {
        CRYPTO_FermerSession(session);
        session = nullptr;
        debug("la session est plus valide : Remise de la carte CPs sous tension.");
        s = RemiseSousTensionCPS(nom, usModeAcces);
        if (s == 0xA211) {
          attente = s;
          s = 0;
        }
        if (s == 0) s = CRYPTO_OuvrirSession(nom, usModeAcces, &session);
      }
    }
  }
  if (s == 0) s = CRYPTO_Login(session, code);
  if (ppSession != nullptr) *ppSession = s == 0 ? session : nullptr;
  const uint16_t r = s != 0 ? s : attente;
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[PresentationCodeCPSMGC : 0x%hx]", r);
  return r;
}

uint16_t LireCertificatCPSMGC(const char* pcNomLecteur, int iType, uint16_t* pusTaille, uint8_t** ppucCertificat,
                              uint64_t* pulHandle) {
  debug("[LireCertificatCPSMGC]");
  *pulHandle = 0;
  *pusTaille = 0;
  *ppucCertificat = nullptr;
  char nom[TAILLE_NOM_RESSOURCE_MAX + 1];
  if (const uint16_t s = copierBorne(nom, sizeof nom, pcNomLecteur); s != 0) return s;
  uint16_t mode = 0;
  uint16_t s = rechercheRessourceCPSCrypto(nom, &mode);
  if (s == 181) s = 0xA100;
  if (s != 0) return s;
  return LireCertificatCPSLecteur(nom, mode, iType, pusTaille, ppucCertificat, pulHandle);
}

uint16_t LireCertificatCPSLecteur(const char* pcNomLecteur, uint16_t usModeAcces, int iType, uint16_t* pusTaille,
                                  uint8_t** ppucCertificat, uint64_t* pulHandle) {
  *pulHandle = 0;
  *pusTaille = 0;
  *ppucCertificat = nullptr;
  SessionCPS* session = nullptr;
  uint16_t s = CRYPTO_InitLib();
  if (s == 0) s = CRYPTO_SessionLecteur(pcNomLecteur, usModeAcces, &session);
  if (s == 0) s = CRYPTO_LireCertificat(session, iType, pusTaille, ppucCertificat, pulHandle);
  if (s != 0 && s != 0xA10A) {
    *pusTaille = 0;
    *ppucCertificat = nullptr;
    if (*pulHandle != 0) delete_handle(*pulHandle, delete_MGChandle);
    *pulHandle = 0;
  }
  debug("[LireCertificatCPSMGC]");
  return s;
}

uint16_t SCPS_Validite(char cNature, const uint8_t* pucInfoCarte) {
  debug("[SCPS_Validite]");
  uint16_t s = 0;
  if (cNature == 'R') {
    debug("La Carte CPS est reelle");
    DateMGC d{};
    Date_PdT(&d);
    const long aujourdhui = d.annee * 10000L + d.mois * 100L + d.jour;
    const long debut = date_aaaammjj(pucInfoCarte + 135);
    const long fin = date_aaaammjj(pucInfoCarte + 144);
    if (debut < 0 || fin < 0 || aujourdhui < debut || fin < aujourdhui) s = 0xA004;
  }
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[SCPS_Validite  code retour : 0x%hx]", s);
  return s;
}

uint16_t SCPS_ctrlTypeCarte(const uint8_t* pucInfoGen, const uint8_t* pucIdentPS) {
  debug("[SCPS_ctrlTypeCarte]");
  uint16_t type = 0;
  std::memcpy(&type, pucInfoGen + 4, sizeof type);
  const int second = hexa2(pucIdentPS + 3);
  const uint16_t s = (type == 8 || type == 9 || type == 10) && second >= 0 && (second & 0xBF) == 0 ? 0 : 0xA004;
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[SCPS_ctrlTypeCarte code retour : 0x%hx]", s);
  return s;
}

uint16_t SCPS_calcIdentPS(char* pcIdentifiant, uint16_t usIndFact, uint16_t usIndExe, const LectureCPSMGC* l) {
  debug("[SCPS_calcIdentPS]");
  const uint8_t* e = l->pSitExe + usIndExe * TAILLE_SIT_EXE;
  const uint8_t* f = l->pSitFact + usIndFact * TAILLE_SIT_FACT;
  const uint8_t* source = nullptr;
  uint16_t s = 0;
  switch (f[4]) {
    case '1': source = e + 19; break;
    case '2': source = f + 6; break;
    case '0':
      if (decimal(e + 4, 2) == 4) source = e + 45;
      else if (l->identPS[6] == '0') source = l->identPS + 8;
      else s = 0xA004;
      break;
    default: s = 0xA004; break;  // an origin the card should not carry
  }
  std::memset(pcIdentifiant, 0, 10);
  if (s == 0) {
    for (int i = 0; i < 9 && source[i] != 0; ++i) pcIdentifiant[i] = static_cast<char>(source[i]);
    const char a = pcIdentifiant[0], b = pcIdentifiant[1];
    const char* forme = nullptr;
    if (a == '2' && b == 'B') forme = "Traitement de numero de facturation PS de la forme 2B";
    else if (a == '2' && b == 'A') forme = "Traitement de numero de facturation PS de la forme 2A";
    else if (a == '0' && b >= 'A' && b <= 'F') forme = "Traitement de numero de facturation PS de la forme 0B pour les cartes de tests";
    else if (a == '9' && b >= 'A' && b <= 'F') forme = "Traitement de numero de facturation PS de la forme 9A , 9B, 9C, 9D, 9E ou 9E";
    if (forme != nullptr) {
      debug(forme);
      tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "numero de facturation PS avant traitement : %s", pcIdentifiant);
      if (a == '2') std::memcpy(pcIdentifiant, b == 'B' ? "2002" : "2001", 4);
      else pcIdentifiant[1] = a == '0' ? '0' : '7';
      tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "numero de facturation PS apres traitement : %s", pcIdentifiant);
    }
  }
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[SCPS_calcIdentPS  code retour : 0x%hx]", s);
  return s;
}

uint16_t SCPS_calToutCouple(LectureCPSMGC* l) {
  debug("[SCPS_calToutCouple]");
  uint16_t s = 0;
  std::size_t n = 0;
  for (uint16_t i = 0; i < l->usNbSitExe && s == 0; ++i) {
    const int numero = decimal(l->pSitExe + i * TAILLE_SIT_EXE, 2);
    if (numero == 0) break;
    if (n >= l->usNbCouples) break;  // the table holds no more
    uint8_t* c = l->pCouples + n * TAILLE_COUPLE;
    if (l->usNbSitFact == 0) {
      std::memset(c, 0, TAILLE_COUPLE);
      c[0] = static_cast<uint8_t>(numero);
      c[1] = static_cast<uint8_t>(i);
      ++n;
      continue;
    }
    for (uint16_t j = 0; j < l->usNbSitFact; ++j) {
      const int numero_fact = decimal(l->pSitFact + j * TAILLE_SIT_FACT, 2);
      if (numero_fact == 0) break;
      if (numero_fact != numero) continue;
      char identifiant[10];
      s = SCPS_calcIdentPS(identifiant, j, i, l);
      if (s != 0) break;
      std::memset(c, 0, TAILLE_COUPLE);
      c[0] = static_cast<uint8_t>(numero);
      c[1] = static_cast<uint8_t>(i);
      c[2] = static_cast<uint8_t>(j);
      std::memcpy(c + 3, identifiant, 10);
      ++n;
      break;
    }
  }
  if (s == 0 && n == 0) s = 0xA004;
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[SCPS_calToutCouple code retour : 0x%hx]", s);
  return s;
}

void SCPS_majCntCP(uint16_t usEtatCompteur, uint16_t* pusDrapeaux) {
  const uint16_t restants = usEtatCompteur <= 3 ? static_cast<uint16_t>(3 - usEtatCompteur) : 0;
  *pusDrapeaux = static_cast<uint16_t>((*pusDrapeaux & ~0x00F0) | restants << 4);
}

}  // namespace carte
