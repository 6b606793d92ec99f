// The CPS card's holder code, cache loading, cache check and per-reader life.
#include "cps_carte.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "api_cartes.h"
#include "api_lecteurs.h"
#include "conversions.h"
#include "cp1252.h"
#include "horloge_systeme.h"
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

// The pointer from lecteur_ccps is used untested, so n must be a reader that has such a structure.
DonneesCacheCPS& cache(uint16_t n) { return lecteur_ccps(n)->G_sCPS_DataCache; }
void vider_cache(uint16_t n) { std::memset(&cache(n), 0, sizeof(DonneesCacheCPS)); }

// The first four bytes of an update date's element read as BCD.
uint32_t date_bcd(const uint8_t* valeur, uint16_t lg) {
  // A value shorter than four bytes is completed with zeros: 20 24 03 15 gives 20240315, while 20
  // 24 alone gives 20240000.
  uint8_t bcd[4] = {};
  std::memcpy(bcd, valeur, lg < 4 ? lg : 4);
  return UC_BufBcdToLong(bcd);
}

void oublier_enregistrements(LecteurCPS& c) {
  std::memset(&c.G_sGENCPS, 0, sizeof c.G_sGENCPS);
  // Only the first 8 bytes of these two records are cleared here, whereas CPSInit clears them
  // whole.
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
  // Status word 0x9404 means the card has no such file. There is then no date to compare, and the
  // check succeeds without touching *pucEtat.
  if (s == TOR_ERR_CARTE && lecteur(n).G_sMe1Me2 == 0x9404) {
    TraceMessage(n, kIdNrNonTrouve.c_str(), PRIORITE_DEBUG);
    s = TOR_OK;
  } else if (s == TOR_OK) {
    uint8_t entete[258] = {};
    uint8_t suite = 0;
    s = ReponseCCPS(n, attente, entete, &suite);
    // A status word other than 0x9000 is accepted only when the select left 0x0E in `attente`.
    if (s == TOR_OK && lecteur(n).G_sMe1Me2 != 0x9000 && attente != 0x0E) s = TOR_ERR_CARTE;
    uint8_t tampon[TAILLE_LECTURE_CPS] = {};
    const uint16_t taille = static_cast<uint16_t>(entete[2] << 8 | entete[3]);
    // The size stands in header bytes 2 and 3, high byte first, and 0 means 256. The bound is
    // tested on this value, before the read into the fixed buffer.
    const uint16_t effective = taille == 0 ? 256 : taille;
    if (s == TOR_OK && effective > TAILLE_LECTURE_CPS) s = TOR_ERR_BER;
    if (s == TOR_OK) s = LectureBinCCPS(n, 0, taille, tampon, TAILLE_LECTURE_CPS);
    // An empty file (first byte 0) holds no date, as a card without the file: nothing to compare.
    const bool vide = tampon[0] == 0;
    const uint8_t chemin[] = {0xEC, 0x82, 0x00};
    const uint8_t* valeur = nullptr;
    uint16_t lg = 0;
    if (s == TOR_OK && !vide) s = UC_LectureASN(tampon, effective, chemin, &valeur, &lg, 1);
    if (s == TOR_OK && lg >= 8) s = TOR_ERR_BER;
    if (s == TOR_OK && !vide) {
      lu = date_bcd(valeur, lg);
      compare = true;
    }
  }
  // *pucEtat changes only when a date was read and differs from the one kept at the last load.
  // Otherwise the caller's value stays.
  if (s == TOR_OK && compare && lu != G_sEfactua) *pucEtat = CACHE_CPS_A_RECHARGER;
  char fin[64];
  std::snprintf(fin, sizeof fin, "<Chargement EF_Actuab ret= 0x%04hx, ctrl:%d", s, *pucEtat);
  TraceMessage(n, fin, PRIORITE_DEBUG);
  return s;
}

// Select the master file directly: the exchange's status, the card's status word in `sw`.
Statut selection_mf(uint16_t n, uint8_t* sw) {
  const uint8_t commande[] = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
  uint16_t lg = 2;
  // `lg` goes in as the room in `sw` and comes back as the answer's length. Under two bytes there
  // is no full status word to judge, hence the error.
  const Statut s = L_Entrant(n, commande, sizeof commande, sw, &lg);
  return s == TOR_OK && lg < 2 ? TOR_ERR_LONGUEUR_REPONSE : s;
}

// The card powered on again through the reader's own transport.
Statut rallumer(uint16_t n) {
  // The ATR is received because the power-on calls require a buffer, and is then dropped: the
  // callers need only the status.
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
  uint8_t sw[2] = {};
  // A first failure may only mean that the card lost power, so it is powered on again and selected
  // once more. A second failure ends the check.
  Statut s = selection_mf(n, sw);
  if (s != TOR_OK) {
    if ((s = rallumer(n)) != TOR_OK) return s;
    if ((s = selection_mf(n, sw)) != TOR_OK) return s;
  }
  // The rule reads this select's own answer, not the word an earlier command left.
  uint8_t attente = 0;
  if ((s = MotEtatCCPS(n, sw, &attente)) != TOR_OK) return s;
  if ((s = SelectCCPS(n, ID_EFID_CARTE, &attente)) != TOR_OK) return s;
  uint8_t tampon[TAILLE_LECTURE_CPS] = {};
  if ((s = LectureBinCCPS(n, 0, 0x20, tampon, TAILLE_LECTURE_CPS)) != TOR_OK) return s;
  const uint8_t chemin[] = {0xE3, 0x81, 0x00};
  const uint8_t* valeur = nullptr;
  uint16_t lg = 0;
  if ((s = UC_LectureASN(tampon, 0x20, chemin, &valeur, &lg, 1)) != TOR_OK) return s;
  // Bytes up to index 4 are used below, so a shorter element is refused first.
  if (lg < 5) return TOR_ERR_BER;
  // Byte 1 of the element is not part of the number. With bytes 12, any, 34, 56 and 78 the BCD
  // number is 12345678, which becomes 00 BC 61 4E for comparison with the stored binary form.
  const uint8_t bcd[4] = {valeur[0], valeur[2], valeur[3], valeur[4]};
  uint8_t numero[4] = {};
  UC_LongToBufHexa(UC_BufBcdToLong(bcd), numero);
  if (std::memcmp(numero, lecteur_ccps(n)->G_sNumSerieCPS_HEXA, 4) != 0) *pucEtat = CACHE_CPS_AUTRE_CARTE;
  uint8_t etat_lecteur = 0, compteur = 0;
  if ((s = L_CompteurEtat(n, &etat_lecteur, &compteur)) != TOR_OK) return s;
  // The update date costs further exchanges with the card, so it is read only when the serial
  // number matched and the reader's counter differs from the one kept at the load.
  if (static_cast<int16_t>(compteur) != lecteur_cps(n)->G_sCompteurEtatPrecedentCPS && *pucEtat == CACHE_CPS_VALIDE)
    return controle_actualisation(n, pucEtat);
  return TOR_OK;
}

// The card model of a CPS card type: "00" 8, "01" 9, "02" 10, "03" 12, else 255.
uint16_t modele_cps(const char* type) {
  static const char* const types[] = {"00", "01", "02", "03"};
  static const uint16_t modeles[] = {8, 9, 10, 12};
  for (int i = 0; i < 4; ++i)
    if (std::strcmp(type, types[i]) == 0) return modeles[i];
  return MODELE_CPS_INCONNU;
}

// The selected file's header and whole content into the reader's read buffer; a header that
// marks the file invalid gives 0x90.
Statut lire_selectionne(uint16_t n, uint8_t attente, uint16_t* lg) {
  uint16_t taille = 0;
  bool lisible = false;
  if (const Statut s = EnteteFichierCPS(n, attente, &taille, &lisible); s != TOR_OK) return s;
  if (!lisible) return TOR_FICHIER_INVALIDE;
  return LectureContenuCPS(n, taille, lg);
}

// The card identification file 0003 read into the stored card information, the serial number
// kept with its flags.
Statut lire_identification_carte(uint16_t n) {
  TraceMessage(n, "lecture ID_EFID_CARTE", PRIORITE_DEBUG);
  uint8_t attente = 0;
  Statut s = SelectCCPS(n, ID_EFID_CARTE, &attente);
  uint16_t lg = 0;
  if (s == TOR_OK) s = lire_selectionne(n, attente, &lg);
  if (s != TOR_OK) return s;
  LecteurCPS& c = *lecteur_cps(n);
  // Parsing works on a copy, and the serial element is checked as well before the copy is stored.
  // A failure thus leaves the stored record and the cache flag as they were.
  T_TORVAL_InfoCarte info = c.G_sInfoCarteCPS;
  const uint8_t* d = lecteur(n).G_sBufferLectureMap;
  if ((s = LectureEfIdCarte(d, lg, &info)) != TOR_OK) return s;
  const uint8_t chemin[] = {0xE3, 0x81, 0x00};
  const uint8_t* e381 = nullptr;
  uint16_t lg381 = 0;
  if (UC_LectureASN(d, lg, chemin, &e381, &lg381, 1) != TOR_OK || lg381 < 5) return TOR_ERR_BER;
  c.G_sInfoCarteCPS = info;
  MemoriserNumSerieCPS(n, e381);
  cache(n).ef_id_carte = 1;
  return TOR_OK;
}

// The holder code's presentations left, from the header of its file 0000 (high byte).
Statut essais_code(uint16_t n, uint16_t* essais) {
  *essais = 0;
  TraceMessage(n, "lecture ID_EFCHV1", PRIORITE_DEBUG);
  uint8_t attente = 0;
  Statut s = SelectCCPS(n, ID_EFCHV1, &attente);
  // A file not found from the current directory is tried again from the master file. The calls'
  // results are not used there: the status word 0x9F14 alone decides.
  if (s == TOR_ERR_CARTE && lecteur(n).G_sMe1Me2 == 0x9404) {
    SelectCCPS(n, ID_MF, &attente);
    SelectCCPS(n, ID_EFCHV1, &attente);
    s = lecteur(n).G_sMe1Me2 == 0x9F14 ? TOR_OK : TOR_ERR_CARTE;
  }
  if (s != TOR_OK) return s;
  // A header too short to hold its counter (byte 14) reads FF there: no tries are told.
  uint8_t entete[256];
  std::memset(entete, 0xFF, sizeof entete);
  uint8_t suite = 0;
  if ((s = ReponseCCPS(n, attente, entete, &suite)) != TOR_OK) return s;
  // Byte 14 counts refusals: 0 gives 0x0300, 1 gives 0x0200 and 2 gives 0x0100. From 3 on the
  // result stays 0. These are the bits 0x0300 in which statutEtatCPS reads the tries left.
  if (entete[14] <= 2) *essais = static_cast<uint16_t>((3 - entete[14]) * 0x100);
  return TOR_OK;
}

// The holder's identification file 4000 into the stored identification; every failure is 0x90.
Statut lire_identification_ps(uint16_t n) {
  TraceMessage(n, "lecture ID_EFPS_ID_NAT", PRIORITE_DEBUG);
  uint8_t attente = 0;
  Statut s = SelectCCPS(n, ID_EFPS_ID_NAT, &attente);
  // As for the holder code, a file not found is looked for once more from the master file.
  if (s == TOR_ERR_CARTE && lecteur(n).G_sMe1Me2 == 0x9404) {
    SelectCCPS(n, ID_MF, &attente);
    s = SelectCCPS(n, ID_EFPS_ID_NAT, &attente);
  }
  uint16_t lg = 0;
  if (s == TOR_OK) s = lire_selectionne(n, attente, &lg);
  if (s != TOR_OK) return TOR_FICHIER_INVALIDE;
  LecteurCPS& c = *lecteur_cps(n);
  // Parsed into a copy, so that a bad file does not leave a half-filled record behind.
  T_TORVAL_IdentPS ident = c.G_sIdentPSCPS;
  if ((s = LectureEfPsIdNat(lecteur(n).G_sBufferLectureMap, lg, &ident)) != TOR_OK) return s;
  c.G_sIdentPSCPS = ident;
  cache(n).ef_ps_id_nat = 1;
  return TOR_OK;
}

// The update file 4002: read whole; only an empty one (first byte 0) marks it as known here.
Statut verifier_actualisation(uint16_t n) {
  TraceMessage(n, "lecture ID_EFACTUA", PRIORITE_DEBUG);
  uint8_t attente = 0;
  uint16_t taille = 0;
  bool lisible = false;
  // A card where this file cannot be selected or its header read is not an error for the general
  // information.
  if (SelectCCPS(n, ID_EFACTUA, &attente) != TOR_OK || EnteteFichierCPS(n, attente, &taille, &lisible) != TOR_OK)
    return TOR_OK;
  if (!lisible) return TOR_FICHIER_INVALIDE;
  uint16_t lg = 0;
  if (const Statut s = LectureContenuCPS(n, taille, &lg); s != TOR_OK) return s;
  if (lecteur(n).G_sBufferLectureMap[0] == 0) cache(n).ef_actua = 1;
  return TOR_OK;
}

// Today's local date as the number YYYYMMDD.
long aujourdhui() {
  const std::time_t t = thelvane::plateforme::maintenant().tv_sec;
  std::tm local{};
  localtime_r(&t, &local);
  char texte[16];
  std::strftime(texte, sizeof texte, "%Y%m%d", &local);
  return std::strtol(texte, nullptr, 10);
}

}  // namespace

uint32_t efactua_enregistre() { return G_sEfactua; }

// Fills *g from the stored records, first reading the card's files when the cache is not loaded. A
// failed file stops the later reads, but the serial number, the model and the anomalies found so
// far are still given. The status joins the file result with the marks for tries left, application
// and anomalies.
Statut CPSInfoGen(uint16_t n, T_TORVAL_Gen* g) {
  LecteurCPS* c = lecteur_cps(n);
  LecteurCCPS* cc = lecteur_ccps(n);
  if (c == nullptr || cc == nullptr || g == nullptr) return TOR_NON_INIT;
  const bool charge = c->G_sEtatCacheCPS == 1;
  Statut fichier = TOR_OK;
  Statut marqueur = 0;
  bool echec = false;
  if (!charge) {
    fichier = lire_identification_carte(n);
    echec = fichier != TOR_OK;
  }
  std::memcpy(g->num_serie, cc->G_sNumSerieCPS_HEXA, sizeof g->num_serie);
  std::memcpy(g->num_serie_texte, cc->G_sNumSerieCPS_DECI, sizeof g->num_serie_texte);
  // The copy takes the field's full size and may bring no terminator, so the last character is
  // forced to NUL.
  g->num_serie_texte[sizeof g->num_serie_texte - 1] = '\0';
  if (!echec) {
    const T_TORVAL_InfoCarte& info = c->G_sInfoCarteCPS;
    if (std::strcmp(info.e382, "00") == 0) marqueur |= TOR_AVERT_APPLICATION;
    else if (info.e382[0] != '0') g->anomalies[2] |= ANOMALIE_CPS_IDENTIFICATION;
    std::memcpy(g->fin_validite, info.e384, sizeof g->fin_validite);
    g->fin_validite[sizeof g->fin_validite - 1] = '\0';
    // An expired card is only traced: neither the status nor the anomalies change.
    if (aujourdhui() >= std::strtol(g->fin_validite, nullptr, 10)) TraceMessage(n, "carte PS Perime", PRIORITE_DEBUG);
    // The tries left are read from the card even with a loaded cache, as they change with each
    // wrong code. On failure essais_code leaves 0, so the mark adds nothing.
    uint16_t essais = 0;
    const Statut s = essais_code(n, &essais);
    marqueur |= essais;
    if (s != TOR_OK) {
      fichier = s;
      echec = true;
    }
    if (!echec && !charge) {
      fichier = lire_identification_ps(n);
      echec = fichier != TOR_OK;
    }
  }
  // After a failure this uses whatever identification is stored. A type outside the table gives
  // MODELE_CPS_INCONNU and its anomaly.
  g->modele = modele_cps(c->G_sIdentPSCPS.type_carte);
  if (g->modele == MODELE_CPS_INCONNU) g->anomalies[2] |= ANOMALIE_CPS_TYPE;
  if (!echec && !charge) {
    fichier = verifier_actualisation(n);
    echec = fichier != TOR_OK;
  }
  // This directory is read when its cache flag is not set, even if the cache as a whole is marked
  // loaded.
  if (!echec && cache(n).dir_amo != 1) {
    if ((Lecture_DirAMO(n) & 0xFF) != 0) {
      fichier = TOR_ERR_FICHIER_CPS;
    } else {
      uint8_t attente = 0;
      // Returns to the master file so that later selects start from there. A failure is traced and
      // does not change the result.
      if (SelectCCPS(n, ID_MF, &attente) != TOR_OK)
        TraceMessage(n, "impossible de reselectionner le fichier MF", PRIORITE_DEBUG);
      const T_TORVAL_DirAmo& dir = c->G_sDirAmoCPS;
      if (std::strcmp(dir.identifiant, "A000000022") != 0 || dir.suite[0] != '0' || dir.suite[1] != '0' ||
          dir.suite[2] != '0')
        g->anomalies[2] |= ANOMALIE_CPS_AMO;
    }
  }
  // The anomaly bytes are not cleared here, so bits already set by the caller count as well.
  const bool anomalie = g->anomalies[0] != 0 || g->anomalies[1] != 0 || g->anomalies[2] != 0 || g->anomalies[3] != 0;
  return static_cast<Statut>(fichier | marqueur | (anomalie ? TOR_AVERT_ANOMALIE : 0));
}

Statut CPSTypeCarte(uint16_t n, uint16_t* pusModele) {
  *pusModele = MODELE_CPS_INCONNU;
  LecteurCPS* c = lecteur_cps(n);
  if (c == nullptr || lecteur_ccps(n) == nullptr) return TOR_NON_INIT;
  // With the identification already cached, the answer needs no exchange with the card.
  if (cache(n).ef_ps_id_nat == 1) {
    *pusModele = modele_cps(c->G_sIdentPSCPS.type_carte);
    return TOR_OK;
  }
  uint8_t attente = 0;
  Statut s = SelectCCPS(n, ID_EFPS_ID_NAT, &attente);
  uint16_t lg = 0;
  if (s == TOR_OK) s = lire_selectionne(n, attente, &lg);
  if (s != TOR_OK) return s;
  const uint8_t chemin[] = {0xE6, 0x80, 0x00};
  const uint8_t* valeur = nullptr;
  uint16_t lg_valeur = 0;
  // The type must be exactly two bytes. The first one indexes the table below, so 3 gives model 12
  // and anything above 3 is unknown.
  if (UC_LectureASN(lecteur(n).G_sBufferLectureMap, lg, chemin, &valeur, &lg_valeur, 1) != TOR_OK || lg_valeur != 2)
    return TOR_ERR_BER;
  static const uint16_t modeles[] = {8, 9, 10, 12};
  *pusModele = valeur[0] <= 3 ? modeles[valeur[0]] : MODELE_CPS_INCONNU;
  return TOR_OK;
}

Statut gestion_appel_CPS(uint16_t n) {
  if (const Statut s = controle_num_lect(n); s != TOR_OK) return s;
  const LecteurCPS* c = lecteur_cps(n);
  // The type is stored by CPSMst and set back to 0 by CPSHt or by a failed cache check. Until the
  // next CPSMst this then gives TOR_NON_INIT.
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
  // The card command takes eight bytes: the four given ones are completed with 0xFF.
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
  // Reading the holder-code file moved the card's selection, so the master file is selected again.
  SelectCCPS(n, ID_MF, &attente);
  // The refusal stays in the low byte and the tries left join it in the high byte: 0x20 with
  // 0x0200 gives 0x0220, which statutChargementCPS takes as a wrong code.
  return static_cast<Statut>(s | essais);
}

// Loads in a fixed order: card and holder identification, the code if one is given, then the files
// behind it or the AMO directory alone. The cache is marked loaded only after all of that and the
// reader's counter succeeded. A failure empties it.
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
  // Only usProtege 1 presents the code. With 2 the files behind it are read without presenting
  // one, and with 0 they are left out.
  if (usProtege == 1) code = CodeCPS(n, 1, usLgCode, pucCode);
  if (lus && usProtege != 0 && code == TOR_OK) {
    uint16_t nombre = 0;
    T_TORVAL_SitExe* exe = nullptr;
    s = Lecture_SitExe(n, &nombre, &exe);
    // The list itself is not used here. It starts as null, which free accepts, so a failed read
    // needs no separate branch.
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
  // The counter is taken after the last read, so that it stands for the state in which the whole
  // load was done.
  if ((s & 0xFF) == 0) {
    s = L_CompteurEtat(n, &etat_lecteur, &compteur);
    char ligne[96];
    std::snprintf(ligne, sizeof ligne, "usRet L_CompteurEtat = 0x%04hx, ucEtat: %d, CptEtat : %d", s, etat_lecteur,
                  compteur);
    TraceMessage(n, ligne, PRIORITE_DEBUG);
  }
  c->G_sLectOptimisee = 0;
  // Only the low byte is an error. A half-loaded cache is not kept, because later checks would
  // compare it as if complete.
  if ((s & 0xFF) != 0) {
    c->G_sEtatCacheCPS = 0;
    vider_cache(n);
    return s;
  }
  c->G_sCompteurEtatPrecedentCPS = static_cast<int16_t>(compteur);
  c->G_sEtatCacheCPS = 1;
  uint8_t date[8] = {};
  uint16_t octets = 0;
  // The date is kept as hexadecimal text: "20240315" becomes the bytes 20 24 03 15 and then the
  // number 20240315, the form controle_actualisation compares.
  UC_AsciiToHexa(c->G_sInfoCarteCPS.ec82, date, &octets);
  G_sEfactua = date_bcd(date, octets);
  return code;
}

Statut ControleCache_CPS(uint16_t n, uint8_t* pucEtat) {
  *pucEtat = CACHE_CPS_VALIDE;
  LecteurCPS* c = lecteur_cps(n);
  if (c == nullptr || lecteur_ccps(n) == nullptr) return TOR_NON_INIT;
  // Without a complete load, a known update file and a known serial number there is nothing to
  // compare, so a reload is asked without any exchange with the card. That is a normal answer: the
  // status stays TOR_OK.
  if (c->G_sEtatCacheCPS != 1 || cache(n).ef_actua != 1 || cache(n).num_serie != 1) {
    *pucEtat = CACHE_CPS_A_RECHARGER;
    CPSInit(n);
    return TOR_OK;
  }
  const Statut s = controler(n, pucEtat);
  if (s == TOR_OK) {
    // A cache that is outdated or belongs to another card is emptied at once, so its records
    // cannot be served before the reload.
    if (*pucEtat != CACHE_CPS_VALIDE) CPSInit(n);
    return TOR_OK;
  }
  // After a failed check the reader holds no known card: with the type at 0, gestion_appel_CPS
  // refuses calls until the next CPSMst.
  c->G_sTabTypeCarteCPS = 0;
  lecteur_ccps(n)->G_sTabNumLectCCPS = 0;
  vider_cache(n);
  *pucEtat = CACHE_CPS_ACCES_ECHOUE;
  CPSInit(n);
  // As a signed 16-bit value this is -1, which the 8-bit counter given by L_CompteurEtat cannot
  // equal.
  if (s == TOR_ERR_LECTEUR) lecteur(n).G_sCompteurEtatPrecedentCARTE = static_cast<int16_t>(0xFFFF);
  return s;
}

// Tests the access by really reading a file: *pucAccess starts at 1 and becomes 0 only after
// EF_PS_SIT0 was read. Its content is not used.
Statut ControleAccess_CPS(uint16_t n, uint8_t* pucAccess) {
  *pucAccess = 1;
  uint8_t etat = 0;
  // If the reader cannot tell its state, the card is powered up first. Only a failure of that
  // power-up ends the check.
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
  // With an unchanged counter the cache survives the power-up. Otherwise it is emptied and marked
  // not loaded, so the next check asks for a reload.
  if (lecteur(n).G_sLastCompteurEtat != c->G_sCompteurEtatPrecedentCPS) {
    // The serial number flag is carried over the wipe, as the number itself is stored outside the
    // cache structure and remains known.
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
  // G_sEtatCacheCPS is left alone here, but the emptied flags are enough for ControleCache_CPS to
  // ask for a reload.
  if (lecteur_ccps(n) != nullptr) vider_cache(n);
}

void CPSInit(uint16_t n) {
  // The loop ends at the first number without a structure. The index is cleared for all these
  // readers, while the rest of the reset concerns reader n alone and leaves its card type in
  // place.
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
