// The CPS card's commands and the status-word rule.
#include "cps_commandes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "allocation_carte.h"
#include "api_lecteurs.h"
#include "conversions.h"
#include "cryptographie.h"
#include "etat_carte.h"
#include "tlv.h"
#include "trace_torval.h"

namespace carte {

namespace {

// Two tables in step: slot n - 1 of each belongs to reader n, since reader numbers start at 1.
// AllouerGlobalesCCPS grows both, and FinCCPS empties both.
struct EtatCCPS {
  std::vector<LecteurCCPS> lecteurs;
  std::vector<uint16_t> indices;
};
EtatCCPS& etat() {
  static EtatCCPS e;
  return e;
}

// Keeps the status word as one number, first byte high: 94 then 04 gives 0x9404. The callers in
// cps_fichiers.cpp compare that number after a failure. An invalid reader number is skipped
// without an error, so the exchange's own status still comes back.
void garder_sw(uint16_t usLecteur, const uint8_t* sw) {
  if (controle_num_lect(usLecteur) == TOR_OK)
    lecteur(usLecteur).G_sMe1Me2 = static_cast<uint16_t>(sw[0] << 8 | sw[1]);
}

// Sends a command whose answer is only a status word. A transport failure or a short answer
// returns before MotEtatCCPS runs, leaving *attente unwritten, which is why the callers zero it
// first.
Statut entrant(uint16_t usLecteur, const uint8_t* commande, uint16_t lg, uint8_t* attente) {
  uint8_t sw[2] = {};
  uint16_t lg_sw = 0;
  if (const Statut s = L_Entrant(usLecteur, commande, lg, sw, &lg_sw); s != TOR_OK) return s;
  if (lg_sw < 2) return TOR_ERR_LONGUEUR_REPONSE;
  return MotEtatCCPS(usLecteur, sw, attente);
}

// The value of a two-tag path in the bytes read.
Statut element(const uint8_t* donnees, uint16_t lg, uint8_t t1, uint8_t t2, const uint8_t** valeur, uint16_t* lg_val) {
  const uint8_t chemin[] = {t1, t2, 0};
  return UC_LectureASN(donnees, lg, chemin, valeur, lg_val, 1);
}

}  // namespace

// The pointer leads into the vector, so it must not be kept across AllouerGlobalesCCPS, which may
// move the slots, or FinCCPS.
LecteurCCPS* lecteur_ccps(uint16_t usLecteur) {
  std::vector<LecteurCCPS>& v = etat().lecteurs;
  return usLecteur == 0 || usLecteur > v.size() ? nullptr : &v[usLecteur - 1];
}

uint16_t* table_indice_ccps() { return etat().indices.empty() ? nullptr : etat().indices.data(); }

// The word is stored before it is judged, so a caller that gets TOR_ERR_CARTE can still look up
// the exact cause. 9F 14 is a success with *pucAttente = 0x14, that is 20 bytes to fetch with
// ReponseCCPS.
Statut MotEtatCCPS(uint16_t usLecteur, const uint8_t* pucSw, uint8_t* pucAttente) {
  garder_sw(usLecteur, pucSw);
  *pucAttente = 0;
  if (pucSw[0] == 0x90 && pucSw[1] == 0x00) return TOR_OK;
  tracer(CATEGORIE_TORPCSC, PRIORITE_DEBUG, "\t\tEtat = %02X %02X", pucSw[0], pucSw[1]);
  // A 90 with a non-zero second byte still succeeds, with nothing waiting; it differs from 90 00
  // only in being traced.
  if (pucSw[0] == 0x90) return TOR_OK;
  if (pucSw[0] == 0x9F) {
    *pucAttente = pucSw[1];
    return TOR_OK;
  }
  return TOR_ERR_CARTE;
}

// The two data bytes are the identifier, high byte first: 0x3F00 goes out as 3F 00. On success
// *pucAttente is the count to pass to ReponseCCPS for the file's header.
Statut SelectCCPS(uint16_t usLecteur, uint16_t usFichier, uint8_t* pucAttente) {
  const uint8_t commande[] = {0xA0, 0xA4, 0x00, 0x00, 0x02, static_cast<uint8_t>(usFichier >> 8),
                              static_cast<uint8_t>(usFichier)};
  *pucAttente = 0;
  return entrant(usLecteur, commande, sizeof commande, pucAttente);
}

// The answer is the data followed by the two status bytes. The caller's buffer is written only
// after the status word is accepted, and the number of bytes received is not returned; callers
// therefore preset the buffer to recognise a short answer.
Statut ReponseCCPS(uint16_t usLecteur, uint8_t ucNombre, uint8_t* pucTampon, uint8_t* pucAttente) {
  const uint8_t commande[] = {0xA0, 0xC0, 0x00, 0x00, ucNombre};
  uint8_t reponse[300];
  uint16_t lg = 0;
  *pucAttente = 0;
  if (const Statut s = L_Sortant(usLecteur, commande, reponse, &lg); s != TOR_OK) return s;
  // At least the status word, at most 256 data bytes plus 2. The lower bound also keeps reponse +
  // lg - 2 inside the array.
  if (lg < 2 || lg > 258) return TOR_ERR_LONGUEUR_REPONSE;
  if (const Statut s = MotEtatCCPS(usLecteur, reponse + lg - 2, pucAttente); s != TOR_OK) return s;
  if (lg > 2) std::memcpy(pucTampon, reponse, lg - 2u);
  return TOR_OK;
}

// Reads in steps of at most 255 bytes. For 600 bytes from offset 0 it asks for 255 at 0, 255 at
// 255 and 90 at 510; for 256 it asks for 255 and then 1.
Statut LectureBinCCPS(uint16_t usLecteur, uint16_t usDecalage, uint16_t usLongueur, uint8_t* pucTampon,
                      uint16_t usCapacite) {
  TraceMessageDebut(usLecteur, ">Lecture", PRIORITE_DEBUG);
  uint32_t reste = usLongueur == 0 ? 256 : usLongueur;
  Statut s = TOR_OK;
  // A length over the capacity sets the status rather than returning, so the loop is skipped and
  // the closing trace is still written.
  if (reste > usCapacite) s = TOR_ERR_BER;
  uint32_t decalage = usDecalage;
  uint16_t position = 0;
  while (s == TOR_OK && reste > 0) {
    uint8_t le = 0;
    // The offset of this step is taken before decalage moves on to the next one.
    const uint32_t ici = decalage;
    if (reste < 256) {
      le = static_cast<uint8_t>(reste);
      reste = 0;
    } else {
      le = 0xFF;
      reste -= 255;
      decalage += 255;
    }
    const uint8_t commande[] = {0xA0, 0xB0, static_cast<uint8_t>(ici >> 8), static_cast<uint8_t>(ici), le};
    uint8_t reponse[300];
    uint16_t lg = 0;
    if ((s = L_Sortant(usLecteur, commande, reponse, &lg)) != TOR_OK) break;
    if (lg < 2 || lg > 258) {
      s = TOR_ERR_LONGUEUR_REPONSE;
      break;
    }
    uint8_t attente = 0;
    if ((s = MotEtatCCPS(usLecteur, reponse + lg - 2, &attente)) != TOR_OK) break;
    const uint16_t donnees = static_cast<uint16_t>(lg - 2);
    // What the card returns lands only inside the buffer.
    if (static_cast<uint32_t>(position) + donnees > usCapacite) {
      s = TOR_ERR_BER;
      break;
    }
    std::memcpy(pucTampon + position, reponse, donnees);
    position = static_cast<uint16_t>(position + donnees);
  }
  // The loop is left by break on each failure, so the opening trace is paired with this one on
  // every path.
  TraceMessageFin(usLecteur, "<Lecture", PRIORITE_DEBUG, s);
  return s;
}

// pucCode must supply 8 bytes, which follow the 5-byte command header. The exchange is written out
// here instead of going through entrant because the command has to be wiped before any return, and
// because only 90 00 counts as a correct code: the other 90 xx and 9F xx words that MotEtatCCPS
// accepts are refused.
Statut VerifieChvCCPS(uint16_t usLecteur, uint8_t ucChv, const uint8_t* pucCode) {
  uint8_t commande[13] = {0xA0, 0x20, 0x00, ucChv, 0x08};
  std::memcpy(commande + 5, pucCode, 8);
  uint8_t sw[2] = {};
  uint16_t lg_sw = 0;
  const Statut s = L_Entrant(usLecteur, commande, sizeof commande, sw, &lg_sw);
  // The command carried the holder's code: it does not outlive the exchange.
  thelvane::cryptographie::effacer(commande, sizeof commande);
  if (s != TOR_OK) return s;
  if (lg_sw < 2) return TOR_ERR_LONGUEUR_REPONSE;
  garder_sw(usLecteur, sw);
  return sw[0] == 0x90 && sw[1] == 0x00 ? TOR_OK : TOR_ERR_CARTE;
}

// Success leaves in *pucAttente the size of the first directory answer, which Lecture_SitExe then
// fetches with ReponseCCPS.
Statut DirCCPS(uint16_t usLecteur, uint8_t* pucAttente) {
  const uint8_t commande[] = {0x80, 0xA8, 0x00, 0x00, 0x00};
  *pucAttente = 0;
  return entrant(usLecteur, commande, sizeof commande, pucAttente);
}

// Walks down the path, skipping ID_AUCUN and stopping at the first refusal. *pucAttente ends as
// the count of the last select sent; with three ID_AUCUN nothing is sent and it stays 0.
Statut SelectFichierCPS(uint16_t usLecteur, uint16_t usF1, uint16_t usF2, uint16_t usF3, uint8_t* pucAttente) {
  *pucAttente = 0;
  for (const uint16_t f : {usF1, usF2, usF3}) {
    if (f == ID_AUCUN) continue;
    if (const Statut s = SelectCCPS(usLecteur, f, pucAttente); s != TOR_OK) return s;
  }
  return TOR_OK;
}

// The element needs 5 readable bytes, of which the second is left out: 12 AA 34 56 78 is stored as
// 12345678. Eight BCD digits stay below 100,000,000 and so fit in 32 bits.
void MemoriserNumSerieCPS(uint16_t usLecteur, const uint8_t* pucE381) {
  LecteurCCPS* l = lecteur_ccps(usLecteur);
  if (l == nullptr) return;
  const uint8_t bcd[4] = {pucE381[0], pucE381[2], pucE381[3], pucE381[4]};
  const uint32_t n = UC_BufBcdToLong(bcd);
  UC_LongToAsciiDeci(n, l->G_sNumSerieCPS_DECI, 20);
  UC_LongToBufHexa(n, l->G_sNumSerieCPS_HEXA);
  l->G_sCPS_DataCache.num_serie = 1;
}

// The card is read only when usForce is 1 or no serial number is stored. After a failed read the
// stored values are still copied out with the failure status, so check the status before using the
// output.
Statut NumSerieCCPS(uint16_t usLecteur, void* pvSortie, uint16_t usFormat, uint16_t usForce) {
  LecteurCCPS* l = lecteur_ccps(usLecteur);
  if (l == nullptr) return TOR_NON_INIT;
  Statut s = TOR_OK;
  if (usForce == 1 || l->G_sCPS_DataCache.num_serie == 0) {
    uint8_t attente = 0;
    s = SelectCCPS(usLecteur, ID_MF, &attente);
    if (s == TOR_OK) s = SelectCCPS(usLecteur, ID_EFID_CARTE, &attente);
    uint8_t reponse[300] = {};
    uint16_t lg = 0;
    if (s == TOR_OK) {
      const uint8_t lecture[] = {0xA0, 0xB0, 0x00, 0x00, 0x20};
      uint8_t compteur = 0;
      s = L_SortantCompteur(usLecteur, lecture, reponse, &lg, &compteur);
      // The counter is kept with the serial number so that OnCCPS can tell later whether the
      // card's state has moved on.
      if (s == TOR_OK) l->G_sCompteurEtatPrecedentCCPS = compteur;
      if (s == TOR_OK && (lg < 2 || lg > 258)) s = TOR_ERR_LONGUEUR_REPONSE;
      if (s == TOR_OK) s = MotEtatCCPS(usLecteur, reponse + lg - 2, &attente);
    }
    if (s == TOR_OK) {
      const uint8_t* valeur = nullptr;
      uint16_t lg_val = 0;
      // The last two bytes received are the status word and are kept out of the search.
      s = element(reponse, static_cast<uint16_t>(lg - 2), 0xE3, 0x81, &valeur, &lg_val);
      // The serial number takes bytes 1, 3, 4 and 5 of the element.
      if (s == TOR_OK && lg_val < 5) s = TOR_ERR_BER;
      if (s == TOR_OK) MemoriserNumSerieCPS(usLecteur, valeur);
    }
  }
  if (pvSortie == nullptr) return s == TOR_OK ? TOR_ERR_PARAM : s;
  if (usFormat == 0)
    std::memcpy(pvSortie, l->G_sNumSerieCPS_DECI, sizeof l->G_sNumSerieCPS_DECI);
  else if (usFormat == 1)
    std::memcpy(pvSortie, l->G_sNumSerieCPS_HEXA, sizeof l->G_sNumSerieCPS_HEXA);
  else
    return TOR_ERR_PARAM;
  return s;
}

// Returns the first byte of element E1/80. The master file is selected again at the end even after
// a failure, and the first error takes precedence over that of this last select.
Statut NumEncarCCPS(uint16_t usLecteur, uint16_t* pusEncarteur) {
  uint8_t attente = 0;
  Statut s = SelectCCPS(usLecteur, ID_MF, &attente);
  if (s == TOR_OK) s = SelectCCPS(usLecteur, ID_EFENCARTEUR, &attente);
  if (s == TOR_OK) {
    const uint8_t lecture[] = {0xA0, 0xB0, 0x00, 0x00, 0x10};
    uint8_t reponse[300] = {};
    uint16_t lg = 0;
    s = L_Sortant(usLecteur, lecture, reponse, &lg);
    if (s == TOR_OK && (lg < 2 || lg > 258)) s = TOR_ERR_LONGUEUR_REPONSE;
    if (s == TOR_OK) s = MotEtatCCPS(usLecteur, reponse + lg - 2, &attente);
    if (s == TOR_OK) {
      const uint8_t* valeur = nullptr;
      uint16_t lg_val = 0;
      s = element(reponse, static_cast<uint16_t>(lg - 2), 0xE1, 0x80, &valeur, &lg_val);
      if (s == TOR_OK && lg_val < 1) s = TOR_ERR_BER;
      if (s == TOR_OK) *pusEncarteur = valeur[0];
    }
  }
  const Statut fin = SelectCCPS(usLecteur, ID_MF, &attente);
  return s == TOR_OK ? fin : s;
}

Statut OnCCPS(uint16_t usLecteur) {
  LecteurCCPS* l = lecteur_ccps(usLecteur);
  if (l == nullptr || controle_num_lect(usLecteur) != TOR_OK) return TOR_NON_INIT;
  l->G_sTabNumLectCCPS = usLecteur;
  const Statut s = AddCarteTableIndice(table_indice_ccps(), usLecteur, static_cast<uint16_t>(usLecteur - 1));
  // A different counter means the stored serial number may belong to another card state, so it is
  // dropped and the next NumSerieCCPS reads it again. An equal counter keeps it and saves the
  // exchange.
  if (lecteur(usLecteur).G_sLastCompteurEtat != l->G_sCompteurEtatPrecedentCCPS) {
    l->G_sCPS_DataCache.num_serie = 0;
    std::memset(l->G_sNumSerieCPS_HEXA, 0, sizeof l->G_sNumSerieCPS_HEXA);
    std::memset(l->G_sNumSerieCPS_DECI, 0, sizeof l->G_sNumSerieCPS_DECI);
  }
  return s;
}

// Clears the registration, the serial number and every cache flag, so the file reads go back to
// the card. The state counter and the G_ucAlloc texts are left alone.
Statut RazCCPS(uint16_t usLecteur) {
  LecteurCCPS* l = lecteur_ccps(usLecteur);
  if (l == nullptr) return TOR_NON_TROUVE;
  l->G_sTabNumLectCCPS = 0;
  const Statut s = SuppCarteTableIndice(table_indice_ccps(), usLecteur);
  std::memset(l->G_sNumSerieCPS_HEXA, 0, sizeof l->G_sNumSerieCPS_HEXA);
  std::memset(l->G_sNumSerieCPS_DECI, 0, sizeof l->G_sNumSerieCPS_DECI);
  l->G_sCPS_DataCache = DonneesCacheCPS{};
  return s;
}

Statut controle_appel_CCPS(uint16_t usLecteur) {
  const LecteurCCPS* l = lecteur_ccps(usLecteur);
  return l != nullptr && l->G_sTabNumLectCCPS != 0 ? TOR_OK : TOR_NON_INIT;
}

Statut gestion_appel_CCPS(uint16_t usLecteur) {
  if (const Statut s = controle_num_lect(usLecteur); s != TOR_OK) return s;
  return controle_appel_CCPS(usLecteur);
}

// n is a reader number, not an amount to add: slot n - 1 is reset even if it already existed, and
// the others keep their values.
Statut AllouerGlobalesCCPS(uint16_t n) {
  if (n == 0) return TOR_ERR_PARAM;
  try {
    EtatCCPS& e = etat();
    if (e.lecteurs.size() < n) e.lecteurs.resize(n);
    e.lecteurs[n - 1] = LecteurCCPS{};
    // Counters read from a card come from a uint8_t, 0 to 255, so -1 stands for no read yet.
    e.lecteurs[n - 1].G_sCompteurEtatPrecedentCCPS = -1;
    if (e.indices.size() < n) e.indices.resize(n, 0);
    e.indices[n - 1] = 0;
  } catch (const std::bad_alloc&) {
    TraceMessage(0, TEXTE_ERREUR_ALLOCATION, PRIORITE_ERREUR);
    return TOR_ERR_MEMOIRE;
  }
  return TOR_OK;
}

// Serial numbers and cache flags survive this call; RazCCPS is the one that clears them.
void InitCPS() {
  EtatCCPS& e = etat();
  std::fill(e.indices.begin(), e.indices.end(), uint16_t{0});
  for (LecteurCCPS& l : e.lecteurs) l.G_sTabNumLectCCPS = 0;
}

Statut AllocDynT_CPS_DataCache(uint16_t n, std::vector<DonneesCacheCPS>& table) {
  if (n == 0) return TOR_ERR_PARAM;
  try {
    // A resize that runs out of memory leaves the vector unchanged, and the slot is reset only
    // afterwards. A table already longer than n keeps its length.
    if (table.size() < n) table.resize(n);
    table[n - 1] = DonneesCacheCPS{};
  } catch (const std::bad_alloc&) {
    TraceMessage(0, TEXTE_ERREUR_ALLOCATION, PRIORITE_ERREUR);
    return TOR_ERR_MEMOIRE;
  }
  return TOR_OK;
}

// From here lecteur_ccps gives null for every number, so calls such as NumSerieCCPS answer
// TOR_NON_INIT until slots are allocated again.
void FinCCPS() {
  etat().lecteurs.clear();
  etat().lecteurs.shrink_to_fit();
  etat().indices.clear();
  etat().indices.shrink_to_fit();
}

}  // namespace carte
