// The CPS card's holder code, cache loading, cache check and per-reader life.
#include "cps_carte.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api_cartes.h"
#include "api_lecteurs.h"
#include "conversions.h"
#include "cp1252.h"
#include "cps_commandes.h"
#include "cps_fichiers.h"
#include "etat_carte.h"
#include "tlv.h"
#include "trace_torval.h"
#include "transport_pcsc.h"
#include "transport_trelm.h"

using namespace thelvane::cp1252;

namespace carte {

namespace {

constexpr auto kControleNumSerie = "INFO = Controle du numéro de série"_w1252;
constexpr auto kIdNrNonTrouve = "ID_NR non trouvé"_w1252;

// The update date of the last cache load, in the form the check compares.
uint32_t G_sEfactua = 0;

DonneesCacheCPS& cache(uint16_t n) { return lecteur_ccps(n)->G_sCPS_DataCache; }
void vider_cache(uint16_t n) { std::memset(&cache(n), 0, sizeof(DonneesCacheCPS)); }

// The first four bytes of an update date's element read as BCD.
uint32_t date_bcd(const uint8_t* valeur, uint16_t lg) {
  uint8_t bcd[4] = {};
  std::memcpy(bcd, valeur, lg < 4 ? lg : 4);
  return UC_BufBcdToLong(bcd);
}

void oublier_enregistrements(LecteurCPS& c) {
  std::memset(&c.G_sGENCPS, 0, sizeof c.G_sGENCPS);
  std::memset(&c.G_sInfoCarteCPS, 0, 8);
  std::memset(&c.G_sIdentPSCPS, 0, 8);
  c.G_sNb_sit_exe = c.G_sNb_sit_fact = 0;
}

// Whether the card's data were updated since the cache was loaded (*pucEtat 1 then).
Statut controle_actualisation(uint16_t n, uint8_t* pucEtat) {
  TraceMessage(n, ">Chargement EF_Actua", PRIORITE_DEBUG);
  uint8_t attente = 0;
  Statut s = SelectCCPS(n, ID_EFACTUA, &attente);
  uint32_t lu = 0;
  bool compare = false;
  if (s == TOR_ERR_CARTE && lecteur(n).G_sMe1Me2 == 0x9404) {
    TraceMessage(n, kIdNrNonTrouve.c_str(), PRIORITE_DEBUG);
    s = TOR_OK;
  } else if (s == TOR_OK) {
    uint8_t entete[258] = {};
    uint8_t suite = 0;
    s = ReponseCCPS(n, attente, entete, &suite);
    if (s == TOR_OK && lecteur(n).G_sMe1Me2 != 0x9000 && attente != 0x0E) s = TOR_ERR_CARTE;
    uint8_t tampon[TAILLE_LECTURE_CPS] = {};
    const uint16_t taille = static_cast<uint16_t>(entete[2] << 8 | entete[3]);
    const uint16_t effective = taille == 0 ? 256 : taille;
    if (s == TOR_OK && effective > TAILLE_LECTURE_CPS) s = TOR_ERR_BER;
    if (s == TOR_OK) s = LectureBinCCPS(n, 0, taille, tampon, TAILLE_LECTURE_CPS);
    const uint8_t chemin[] = {0xEC, 0x82, 0x00};
    const uint8_t* valeur = nullptr;
    uint16_t lg = 0;
    if (s == TOR_OK) s = UC_LectureASN(tampon, effective, chemin, &valeur, &lg, 1);
    if (s == TOR_OK && lg >= 8) s = TOR_ERR_BER;
    if (s == TOR_OK) {
      lu = date_bcd(valeur, lg);
      compare = true;
    }
  }
  if (s == TOR_OK && compare && lu != G_sEfactua) *pucEtat = CACHE_CPS_A_RECHARGER;
  char fin[64];
  std::snprintf(fin, sizeof fin, "<Chargement EF_Actuab ret= 0x%04hx, ctrl:%d", s, *pucEtat);
  TraceMessage(n, fin, PRIORITE_DEBUG);
  return s;
}

// Select the master file directly; the status word kept.
Statut selection_mf(uint16_t n) {
  const uint8_t commande[] = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
  uint8_t reponse[4] = {};
  uint16_t lg = sizeof reponse;
  return L_Entrant(n, commande, sizeof commande, reponse, &lg);
}

// The card powered on again through the reader's own transport.
Statut rallumer(uint16_t n) {
  uint8_t atr[64] = {};
  uint16_t lg = 0;
  switch (lecteur(n).G_sTypeLecteur) {
    case TYPE_LECTEUR_PCSC:
      if (const Statut s = gestion_appels_pcsc(n); s != TOR_OK) return s;
      return OnPCSC(n, atr, &lg);
    case TYPE_LECTEUR_TRELM:
      if (const Statut s = gestion_appel_tortrelm(n); s != TOR_OK) return s;
      return OnTRELM(n, atr, &lg);
    default:
      return TOR_NON_INIT;
  }
}

// Steps of the check that may fail: the card's serial number against the one of the cache, then
// its update date when the reader's state counter moved.
Statut controler(uint16_t n, uint8_t* pucEtat) {
  TraceMessage(n, kControleNumSerie.c_str(), PRIORITE_DEBUG);
  Statut s = selection_mf(n);
  if (s != TOR_OK) {
    if ((s = rallumer(n)) != TOR_OK) return s;
    if ((s = selection_mf(n)) != TOR_OK) return s;
  }
  uint8_t attente = 0;
  const uint16_t sw = lecteur(n).G_sMe1Me2;
  const uint8_t mot[2] = {static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw)};
  if ((s = MotEtatCCPS(n, mot, &attente)) != TOR_OK) return s;
  if ((s = SelectCCPS(n, ID_EFID_CARTE, &attente)) != TOR_OK) return s;
  uint8_t tampon[TAILLE_LECTURE_CPS] = {};
  if ((s = LectureBinCCPS(n, 0, 0x20, tampon, TAILLE_LECTURE_CPS)) != TOR_OK) return s;
  const uint8_t chemin[] = {0xE3, 0x81, 0x00};
  const uint8_t* valeur = nullptr;
  uint16_t lg = 0;
  if ((s = UC_LectureASN(tampon, 0x20, chemin, &valeur, &lg, 1)) != TOR_OK) return s;
  if (lg < 5) return TOR_ERR_BER;
  const uint8_t bcd[4] = {valeur[0], valeur[2], valeur[3], valeur[4]};
  uint8_t numero[4] = {};
  UC_LongToBufHexa(UC_BufBcdToLong(bcd), numero);
  if (std::memcmp(numero, lecteur_ccps(n)->G_sNumSerieCPS_HEXA, 4) != 0) *pucEtat = CACHE_CPS_AUTRE_CARTE;
  uint8_t etat_lecteur = 0, compteur = 0;
  if ((s = L_CompteurEtat(n, &etat_lecteur, &compteur)) != TOR_OK) return s;
  if (static_cast<int16_t>(compteur) != lecteur_cps(n)->G_sCompteurEtatPrecedentCPS && *pucEtat == CACHE_CPS_VALIDE)
    return controle_actualisation(n, pucEtat);
  return TOR_OK;
}

}  // namespace

uint32_t efactua_enregistre() { return G_sEfactua; }

Statut gestion_appel_CPS(uint16_t n) {
  if (const Statut s = controle_num_lect(n); s != TOR_OK) return s;
  const LecteurCPS* c = lecteur_cps(n);
  return c != nullptr && c->G_sTabTypeCarteCPS != 0 ? TOR_OK : TOR_NON_INIT;
}

bool isCPS(uint16_t n) {
  if (controle_num_lect(n) != TOR_OK) return false;
  const uint8_t m = lecteur(n).G_sModeleCarte;
  return m == 12 || m == 13;
}

Statut CodeCPS(uint16_t n, uint16_t usType, uint16_t usLg, const uint8_t* pucCode) {
  if (usType != 1 || usLg != 4 || pucCode == nullptr) return TOR_ERR_PARAM;
  LecteurCPS* c = lecteur_cps(n);
  if (c == nullptr || lecteur_ccps(n) == nullptr) return TOR_NON_INIT;
  uint8_t code[8] = {pucCode[0], pucCode[1], pucCode[2], pucCode[3], 0xFF, 0xFF, 0xFF, 0xFF};
  const Statut s = VerifieChvCCPS(n, 1, code);
  std::memset(code, 0, sizeof code);
  if (s == TOR_OK) {
    c->G_sRep_EF_chv1 = 0;
    return TOR_OK;
  }
  // The tries left come from the holder-code file, read again from the card.
  cache(n).ef_chv1 = 0;
  const Statut essais = Lecture_EF_chv1(n);
  uint8_t attente = 0;
  SelectCCPS(n, ID_MF, &attente);
  return static_cast<Statut>(s | essais);
}

Statut ChargementCache_CPS(uint16_t n, uint16_t usProtege, uint16_t usLgCode, const uint8_t* pucCode) {
  LecteurCPS* c = lecteur_cps(n);
  if (c == nullptr || lecteur_ccps(n) == nullptr) return TOR_NON_INIT;
  c->G_sLectOptimisee = 1;
  T_TORVAL_InfoCarte info{};
  Statut s = Lecture_InfoCarte(n, &info);
  if ((s & 0xFF) == 0) {
    T_TORVAL_IdentPS ident{};
    s = Lecture_IdentPS(n, &ident);
  }
  const bool lus = (s & 0xFF) == 0;
  Statut code = TOR_OK;
  if (usProtege == 1) code = CodeCPS(n, 1, usLgCode, pucCode);
  if (lus && usProtege != 0 && code == TOR_OK) {
    uint16_t nombre = 0;
    T_TORVAL_SitExe* exe = nullptr;
    s = Lecture_SitExe(n, &nombre, &exe);
    std::free(exe);
    if ((s & 0xFF) == 0) {
      T_TORVAL_SitFact* fact = nullptr;
      s = Lecture_SitFact(n, &nombre, &fact);
      std::free(fact);
    }
  } else if (lus) {
    s = Lecture_DirAMO(n);
  }
  uint8_t etat_lecteur = 0, compteur = 0;
  if ((s & 0xFF) == 0) {
    s = L_CompteurEtat(n, &etat_lecteur, &compteur);
    char ligne[96];
    std::snprintf(ligne, sizeof ligne, "usRet L_CompteurEtat = 0x%04hx, ucEtat: %d, CptEtat : %d", s, etat_lecteur,
                  compteur);
    TraceMessage(n, ligne, PRIORITE_DEBUG);
  }
  c->G_sLectOptimisee = 0;
  if ((s & 0xFF) != 0) {
    c->G_sEtatCacheCPS = 0;
    vider_cache(n);
    return s;
  }
  c->G_sCompteurEtatPrecedentCPS = static_cast<int16_t>(compteur);
  c->G_sEtatCacheCPS = 1;
  uint8_t date[8] = {};
  uint16_t octets = 0;
  UC_AsciiToHexa(c->G_sInfoCarteCPS.ec82, date, &octets);
  G_sEfactua = date_bcd(date, octets);
  return code;
}

Statut ControleCache_CPS(uint16_t n, uint8_t* pucEtat) {
  *pucEtat = CACHE_CPS_VALIDE;
  LecteurCPS* c = lecteur_cps(n);
  if (c == nullptr || lecteur_ccps(n) == nullptr) return TOR_NON_INIT;
  if (c->G_sEtatCacheCPS != 1 || cache(n).ef_actua != 1 || cache(n).num_serie != 1) {
    *pucEtat = CACHE_CPS_A_RECHARGER;
    CPSInit(n);
    return TOR_OK;
  }
  const Statut s = controler(n, pucEtat);
  if (s == TOR_OK) {
    if (*pucEtat != CACHE_CPS_VALIDE) CPSInit(n);
    return TOR_OK;
  }
  c->G_sTabTypeCarteCPS = 0;
  lecteur_ccps(n)->G_sTabNumLectCCPS = 0;
  vider_cache(n);
  *pucEtat = CACHE_CPS_ACCES_ECHOUE;
  CPSInit(n);
  if (s == TOR_ERR_LECTEUR) lecteur(n).G_sCompteurEtatPrecedentCARTE = static_cast<int16_t>(0xFFFF);
  return s;
}

Statut ControleAccess_CPS(uint16_t n, uint8_t* pucAccess) {
  *pucAccess = 1;
  uint8_t etat = 0;
  if (L_Etat(n, &etat) != TOR_OK) {
    uint8_t etat_carte[4] = {};
    if (const Statut s = C_Mst(n, etat_carte, nullptr); s != TOR_OK) return s;
  }
  uint8_t attente = 0;
  TraceMessage(n, "SELECT ID_MF", PRIORITE_DEBUG);
  if (const Statut s = SelectCCPS(n, ID_MF, &attente); s != TOR_OK) return s;
  TraceMessage(n, "SELECT EF_PS_SIT0", PRIORITE_DEBUG);
  if (const Statut s = SelectCCPS(n, ID_EF_PS_SIT0, &attente); s != TOR_OK) return s;
  uint8_t entete[258] = {};
  uint8_t suite = 0;
  if (const Statut s = ReponseCCPS(n, attente, entete, &suite); s != TOR_OK) return s;
  const uint16_t taille = static_cast<uint16_t>(entete[2] << 8 | entete[3]);
  if ((taille == 0 ? 256 : taille) > TAILLE_LECTURE_CPS) return TOR_ERR_BER;
  uint8_t tampon[TAILLE_LECTURE_CPS] = {};
  if (const Statut s = LectureBinCCPS(n, 0, taille, tampon, TAILLE_LECTURE_CPS); s != TOR_OK) return s;
  *pucAccess = 0;
  return TOR_OK;
}

Statut CPSMst(uint16_t n, uint16_t usOctet1, uint16_t usOctet2) {
  TraceMessageDebut(n, "API = OnCPS", PRIORITE_DEBUG);
  LecteurCPS* c = lecteur_cps(n);
  if (c == nullptr || controle_num_lect(n) != TOR_OK) {
    TraceMessageFin(n, "OnCPS", PRIORITE_DEBUG, TOR_NON_INIT);
    return TOR_NON_INIT;
  }
  c->G_sTabTypeCarteCPS = usOctet1;
  lecteur(n).G_sTabMCHCarte = usOctet2;
  c->G_sTabIndiceCPS = 1;
  if (lecteur(n).G_sLastCompteurEtat != c->G_sCompteurEtatPrecedentCPS) {
    const uint16_t num_serie = cache(n).num_serie;
    vider_cache(n);
    cache(n).num_serie = num_serie;
    oublier_enregistrements(*c);
    c->G_sLectOptimisee = 0;
    c->G_sEtatCacheCPS = 0;
  }
  TraceMessageFin(n, "OnCPS", PRIORITE_DEBUG, TOR_OK);
  return TOR_OK;
}

void CPSHt(uint16_t n) {
  LecteurCPS* c = lecteur_cps(n);
  if (c == nullptr || controle_num_lect(n) != TOR_OK) return;
  c->G_sTabTypeCarteCPS = 0;
  EtatLecteur& l = lecteur(n);
  l.G_sTabMCHCarte = l.G_sTabME2Carte = l.G_sTabMCFCarte = 0;
  c->G_sTabIndiceCPS = 0;
  oublier_enregistrements(*c);
  if (lecteur_ccps(n) != nullptr) vider_cache(n);
}

void CPSInit(uint16_t n) {
  for (uint16_t i = 1; lecteur_cps(i) != nullptr; ++i) lecteur_cps(i)->G_sTabIndiceCPS = 0;
  LecteurCPS* c = lecteur_cps(n);
  if (c == nullptr) return;
  std::memset(&c->G_sGENCPS, 0, sizeof c->G_sGENCPS);
  std::memset(&c->G_sInfoCarteCPS, 0, sizeof c->G_sInfoCarteCPS);
  std::memset(&c->G_sIdentPSCPS, 0, sizeof c->G_sIdentPSCPS);
  std::memset(&c->G_sDirAmoCPS, 0, sizeof c->G_sDirAmoCPS);
  if (lecteur_ccps(n) != nullptr) vider_cache(n);
  c->G_sNb_sit_exe = c->G_sNb_sit_fact = 0;
  c->G_sLectOptimisee = 0;
  c->G_sEtatCacheCPS = 0;
}

}  // namespace carte
